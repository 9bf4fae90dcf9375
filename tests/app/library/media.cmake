# The library's media tables, save-state stack listing and state saving
# (offscreen, one QApplication for the program: a ctest ENVIRONMENT holds one
# variable only), and the media commands on the real main window under a
# private X server (tests/support/with-xvfb, label "gui").
if(NOT MARLITH_APP)
  return() # the libraries are built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Widgets Test)
add_executable(test_app_library_media
  ${CMAKE_CURRENT_LIST_DIR}/media_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_rig.h
  ${CMAKE_CURRENT_LIST_DIR}/media_tables_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_stack_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_save_test.cpp)
target_include_directories(test_app_library_media PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(test_app_library_media PRIVATE app_library app_shell app_savestate
  Qt5::Widgets Qt5::Test GTest::gtest GTest::gmock)
marlith_gtests(test_app_library_media TEST_PREFIX library_media. DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")

add_executable(test_app_library_media_window
  ${CMAKE_CURRENT_LIST_DIR}/window_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/media_window_test.cpp)
target_include_directories(test_app_library_media_window PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR}/app/shell)
target_link_libraries(test_app_library_media_window PRIVATE app_shell Qt5::Test GTest::gtest)
set_target_properties(test_app_library_media_window PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb)
marlith_gtests(test_app_library_media_window TEST_PREFIX library_media. DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS gui
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
