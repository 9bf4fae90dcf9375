# Host view tests. The audio module's own tests run on an OpenAL loopback
# device and need no display; the view tests each start a private X server
# through tests/support/with-xvfb and carry the label "gui".
if(NOT MARLITH_APP)
  return() # the libraries are built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Test)

add_executable(test_app_frontend_audio ${CMAKE_CURRENT_LIST_DIR}/audio_output_test.cpp)
target_include_directories(test_app_frontend_audio PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(test_app_frontend_audio PRIVATE app_frontend GTest::gtest GTest::gtest_main)
gtest_discover_tests(test_app_frontend_audio TEST_PREFIX frontend. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 60)

# A helper program the view tests run as a subprocess (its own OpenAL set-up).
add_executable(frontend_probe ${CMAKE_CURRENT_LIST_DIR}/probe/frontend_probe.cpp)
target_include_directories(frontend_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(frontend_probe PRIVATE app_frontend)

add_executable(test_app_frontend
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/agltexture_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/presentation_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend_audio_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend_debug_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend_media_test.cpp)
target_include_directories(test_app_frontend PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(test_app_frontend PRIVATE app_frontend Qt5::Test GTest::gtest GTest::gmock)
target_compile_definitions(test_app_frontend PRIVATE
  FRONTEND_PROBE="$<TARGET_FILE:frontend_probe>")
add_dependencies(test_app_frontend frontend_probe)
set_target_properties(test_app_frontend PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb)
gtest_discover_tests(test_app_frontend TEST_PREFIX frontend. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 LABELS gui)
