# The library inside the real main window (signing through the task dock,
# the configuration file, the about box and the links): one program under a
# private X server (tests/support/with-xvfb, label "gui").
if(NOT MARLITH_APP)
  return() # the libraries are built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Test)
add_executable(test_app_library_window
  ${CMAKE_CURRENT_LIST_DIR}/window_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp)
set_target_properties(test_app_library_window PROPERTIES AUTOMOC ON
  CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/with-xvfb)
target_include_directories(test_app_library_window PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(test_app_library_window PRIVATE app_shell app_library app_prompt Qt5::Test GTest::gtest)
marlith_gtests(test_app_library_window TEST_PREFIX library_window. DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS gui
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
