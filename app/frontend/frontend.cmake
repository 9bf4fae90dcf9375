# The host view: OpenGL presentation, OpenAL sound, media, diagnostics and
# counters behind Frontend. app_gl is the GL drawing kit the view and the
# on-screen widgets share (Qt OpenGL and GL only).
find_package(Qt5 REQUIRED COMPONENTS Gui Widgets OpenGL)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
find_package(OpenAL REQUIRED)

add_library(app_gl STATIC
  ${CMAKE_CURRENT_LIST_DIR}/agltexture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aglfont.cpp
  ${CMAKE_CURRENT_LIST_DIR}/glfontattractor.cpp)
target_include_directories(app_gl PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(app_gl PUBLIC core_foundation Qt5::Gui Qt5::OpenGL OpenGL::GL OpenGL::GLU)

add_library(app_frontend STATIC
  ${CMAKE_CURRENT_LIST_DIR}/audio_output.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend.h
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend_counters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend_debug.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend_filters.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend_gpu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend_stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gpu_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend_media.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend_opengl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrontend_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scriptscaler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frontend.qrc)
set_target_properties(app_frontend PROPERTIES AUTOMOC ON AUTORCC ON)
target_include_directories(app_frontend PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${OPENAL_INCLUDE_DIR})
target_link_libraries(app_frontend PUBLIC
  app_gl app_input_codes app_prompt app_savestate app_widgets core_device core_media Qt5::Core Qt5::Gui Qt5::Widgets Qt5::OpenGL
  OpenGL::GL OpenGL::GLU OpenGL::GLX ${OPENAL_LIBRARY} angelscript-addon angelscript)
