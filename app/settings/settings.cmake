# The settings pages and their data: widgets on Qt Widgets.
find_package(Qt5 REQUIRED COMPONENTS Widgets)
add_library(app_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/input_catalogue_menu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/platform_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfconfigaudio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfconfigaudio.h
  ${CMAKE_CURRENT_LIST_DIR}/qfconfiginput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfconfiginput.h
  ${CMAKE_CURRENT_LIST_DIR}/qfconfigother.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfconfigother.h
  ${CMAKE_CURRENT_LIST_DIR}/qfconfigvideo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfconfigvideo.h)
set_target_properties(app_settings PROPERTIES AUTOMOC ON)
target_include_directories(app_settings PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(app_settings PUBLIC app_input_codes app_raw_input core_device Qt5::Widgets)
