# Recording commands on the real main window with the Master System test
# cartridge (assembled by tests/core/z80/carts.cmake), under a private X
# server ("gui").
if(NOT MARLITH_APP)
  return() # the libraries are built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Test)
file(GLOB shell_record_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/record/*.cpp)
add_executable(test_app_shell_record ${CMAKE_CURRENT_LIST_DIR}/main.cpp ${shell_record_test_srcs})
target_include_directories(test_app_shell_record PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_app_shell_record PRIVATE app_shell Qt5::Test GTest::gtest)
# The cartridge's path is a cache entry of a fragment included after this one.
function(shell_record_test_cart)
  target_compile_definitions(test_app_shell_record PRIVATE
    MARLITH_SMS_TEST_CART="${MARLITH_SMS_TEST_CART}")
endfunction()
cmake_language(DEFER CALL shell_record_test_cart)
add_dependencies(test_app_shell_record z80_test_carts)
set_target_properties(test_app_shell_record PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb)
marlith_gtests(test_app_shell_record TEST_PREFIX shell_record. DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS gui
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
