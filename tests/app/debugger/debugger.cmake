# Debugger widget tests: one program with its own main, which always runs its
# QApplication on the offscreen platform (a ctest ENVIRONMENT holds one
# variable only: the semicolon would split the list).
if(NOT MARLITH_APP)
  return() # the library is built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Widgets Test)
file(GLOB debugger_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(test_app_debugger ${debugger_test_srcs})
set_target_properties(test_app_debugger PROPERTIES AUTOMOC ON)
target_include_directories(test_app_debugger PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(test_app_debugger PRIVATE app_debugger core_z80 core_3do core_jaguar core_device
  core_foundation Qt5::Widgets Qt5::Test GTest::gtest GTest::gmock)
target_compile_definitions(test_app_debugger PRIVATE
  MARLITH_DEBUGGER_DATA="${CMAKE_CURRENT_LIST_DIR}/data")
marlith_gtests(test_app_debugger DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
