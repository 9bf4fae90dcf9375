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
marlith_gtests(test_app_frontend_audio TEST_PREFIX frontend. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 60)

# The OpenGL font's packing, cache, UTF-8 walk, layout and its Qt glyphs:
# no display (Qt's offscreen platform).
add_executable(test_app_frontend_font
  ${CMAKE_CURRENT_LIST_DIR}/font_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aglfont_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glfontattractor_test.cpp)
target_link_libraries(test_app_frontend_font PRIVATE app_gl GTest::gtest)
marlith_gtests(test_app_frontend_font TEST_PREFIX frontend. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 60 ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# The view's parts that need no display: the scaling-script runner, the
# GPU services' arithmetic and the render-list record.
add_executable(test_app_frontend_nogl
  ${CMAKE_CURRENT_LIST_DIR}/scriptscaler_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpu_geometry_test.cpp)
target_link_libraries(test_app_frontend_nogl PRIVATE app_frontend GTest::gtest GTest::gtest_main)
marlith_gtests(test_app_frontend_nogl TEST_PREFIX frontend. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 60)

# A helper program the view tests run as a subprocess (its own OpenAL set-up).
add_executable(frontend_probe ${CMAKE_CURRENT_LIST_DIR}/probe/frontend_probe.cpp)
target_include_directories(frontend_probe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(frontend_probe PRIVATE app_frontend)

add_executable(test_app_frontend
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/agltexture_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aglfont_gl_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpu_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stats_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_shaders.qrc
  ${CMAKE_CURRENT_SOURCE_DIR}/core/foundation/containers_alloc_count.cpp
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
set_target_properties(test_app_frontend PROPERTIES AUTORCC ON
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb)
marlith_gtests(test_app_frontend TEST_PREFIX frontend. SHARDS 4
  PROPERTIES TIMEOUT 120 LABELS gui)
