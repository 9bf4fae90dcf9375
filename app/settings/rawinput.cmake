# Raw mice and joysticks: the poller and its device kits (Qt Core, evdev).
add_library(app_raw_input STATIC
  ${CMAKE_CURRENT_LIST_DIR}/qfrawinput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfrawinput.h
  ${CMAKE_CURRENT_LIST_DIR}/rawinput_evdev.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rawinput_kits.cpp)
set_target_properties(app_raw_input PROPERTIES AUTOMOC ON)
target_include_directories(app_raw_input PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(app_raw_input PUBLIC Qt5::Core)
