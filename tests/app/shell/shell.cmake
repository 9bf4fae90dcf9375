# Application shell tests: one program under a private X server each
# (tests/support/with-xvfb, label "gui"). The program tests start the real
# `marlith` as a child and drive it with xdotool.
if(NOT MARLITH_APP)
  return() # the libraries are built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Test)
file(GLOB shell_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(test_app_shell ${shell_test_srcs})
target_include_directories(test_app_shell PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(test_app_shell PRIVATE app_shell Qt5::Test GTest::gtest GTest::gmock)
target_compile_definitions(test_app_shell PRIVATE MARLITH_PROGRAM="$<TARGET_FILE:marlith>"
  WITH_XVFB="${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb"
  WAIT_WINDOW="${CMAKE_CURRENT_SOURCE_DIR}/support/wait-window")
add_dependencies(test_app_shell marlith)
set_target_properties(test_app_shell PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb)
marlith_gtests(test_app_shell TEST_PREFIX shell. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 LABELS gui
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
