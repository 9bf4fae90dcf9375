# The recording file thread against a model of its file (label threads).
if(NOT MARLITH_APP)
  return()
endif()
add_executable(test_app_streamer ${CMAKE_CURRENT_LIST_DIR}/streamer/streamer_test.cpp)
target_include_directories(test_app_streamer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(test_app_streamer PRIVATE app_savestate GTest::gtest GTest::gtest_main)
marlith_gtests(test_app_streamer TEST_PREFIX threads.streamer. DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS threads)
