# The on-screen widget kit: small controls drawn with fixed-function GL over
# the emulator picture. It stands on the GL drawing kit (app_gl) only, so the
# view links it without a cycle.
find_package(Qt5 REQUIRED COMPONENTS Gui OpenGL)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
file(GLOB widgets_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(app_widgets STATIC ${widgets_srcs})
target_include_directories(app_widgets PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(app_widgets PUBLIC app_gl core_device core_foundation Qt5::Gui Qt5::OpenGL OpenGL::GL)
