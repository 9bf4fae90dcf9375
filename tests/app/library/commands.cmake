# Library context menu, library commands, compatibility report, dump checks
# and extraction: one program whose main runs its QApplication on the
# offscreen platform (a ctest ENVIRONMENT holds one variable only).
if(NOT MARLITH_APP)
  return() # the libraries are built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Widgets Test)
add_executable(test_app_library_commands
  ${CMAKE_CURRENT_LIST_DIR}/commands_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands_rig.h
  ${CMAKE_CURRENT_LIST_DIR}/popup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/check_test.cpp)
set_target_properties(test_app_library_commands PROPERTIES AUTOMOC ON)
target_include_directories(test_app_library_commands PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_compile_definitions(test_app_library_commands PRIVATE
  MARLITH_COMMANDS_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
target_link_libraries(test_app_library_commands PRIVATE app_library app_shell app_prompt
  core_3do core_media core_foundation Qt5::Widgets Qt5::Test GTest::gtest GTest::gmock)
marlith_gtests(test_app_library_commands TEST_PREFIX library_commands.
  DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")

# The same commands on the real main window, under a private X server of its
# own (label "gui").
add_executable(test_app_library_commands_window
  ${CMAKE_CURRENT_LIST_DIR}/window_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands_window_test.cpp)
target_include_directories(test_app_library_commands_window PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/app/shell)
target_link_libraries(test_app_library_commands_window PRIVATE app_shell app_library app_prompt
  Qt5::Test GTest::gtest GTest::gmock)
set_target_properties(test_app_library_commands_window PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/support/with-xvfb)
marlith_gtests(test_app_library_commands_window TEST_PREFIX library_commands.
  DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS gui
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
