# Recording on the real view: the file it writes, the options it holds back
# and the announcement of the finished file, and the replay of the Master
# System test cartridge (assembled by tests/core/z80/carts.cmake), under a
# private X server ("gui").
if(NOT MARLITH_APP)
  return()
endif()
find_package(Qt5 REQUIRED COMPONENTS Test)
add_executable(test_app_frontend_record
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_view_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_sms_test.cpp)
target_include_directories(test_app_frontend_record PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR}/app/savestate)
target_link_libraries(test_app_frontend_record PRIVATE app_frontend app_savestate core_z80 Qt5::Test
  GTest::gtest)
# The cartridge's path is a cache entry of a fragment included after this one.
function(record_test_cart)
  target_compile_definitions(test_app_frontend_record PRIVATE
    MARLITH_SMS_TEST_CART="${MARLITH_SMS_TEST_CART}")
endfunction()
cmake_language(DEFER CALL record_test_cart)
add_dependencies(test_app_frontend_record z80_test_carts)
set_target_properties(test_app_frontend_record PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb)
marlith_gtests(test_app_frontend_record TEST_PREFIX frontend. DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS gui ENVIRONMENT "LANG=C")
