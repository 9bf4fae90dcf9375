# Host input codes and key numbers: Qt Gui only, shared by the settings pages
# and the front end's input mapping.
find_package(Qt5 REQUIRED COMPONENTS Gui)
add_library(app_input_codes STATIC
  ${CMAKE_CURRENT_LIST_DIR}/host_key_code.cpp
  ${CMAKE_CURRENT_LIST_DIR}/input_codes.cpp)
target_include_directories(app_input_codes PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(app_input_codes PUBLIC core_foundation Qt5::Gui)
