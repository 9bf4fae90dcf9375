# The application shell: program entry and main loop, the main window with
# its actions, menus and platform switching. app_shell holds everything but
# main() so the tests drive the same code; `marlith` is the program. The skin
# is app_skin (skin.cmake).
find_package(Qt5 REQUIRED COMPONENTS Widgets Svg)
add_library(app_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow.h
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow_about.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow_actions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow_commands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow_media.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow_platform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow_power.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_main.h)
set_target_properties(app_shell PROPERTIES AUTOMOC ON)
target_include_directories(app_shell PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(app_shell PUBLIC
  app_frontend app_settings app_raw_input app_library core_3do core_jaguar core_z80 core_ir core_device core_foundation
  app_prompt app_skin core_cpu_68k_tests Qt5::Widgets Qt5::Svg)

add_executable(marlith ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(marlith PRIVATE app_shell Qt5::Svg)
