# Socket tests: the real ones use loopback ports, so the program runs its
# cases one at a time.
if(NOT MARLITH_APP)
  return() # the library is built with the application folder
endif()
file(GLOB network_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(test_app_network ${network_test_srcs})
target_include_directories(test_app_network PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(test_app_network PRIVATE app_network GTest::gtest GTest::gtest_main GTest::gmock)
marlith_gtests(test_app_network DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 RESOURCE_LOCK marlith_loopback_sockets)
