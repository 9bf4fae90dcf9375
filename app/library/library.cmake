# The game library: the tree widget of the library dock, the background
# tasks and the task list (Qt Widgets).
find_package(Qt5 REQUIRED COMPONENTS Widgets)
# The tree is one class split by concern into dumplibrary*.cpp.
file(GLOB app_library_tree CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/dumplibrary*.cpp)
add_library(app_library STATIC
  ${app_library_tree}
  ${CMAKE_CURRENT_LIST_DIR}/dumplibrary.h
  ${CMAKE_CURRENT_LIST_DIR}/dltasks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dltasks.h
  ${CMAKE_CURRENT_LIST_DIR}/taskpool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/taskpool.h)
set_target_properties(app_library PROPERTIES AUTOMOC ON)
target_include_directories(app_library PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(app_library PUBLIC core_device core_media Qt5::Widgets)
# The adapters of every platform, the save-state station and the recording
# chunk reader; the skin's icons and colours and the prompts come from their
# own small libraries, so the tree does not link the shell.
target_link_libraries(app_library PUBLIC core_z80 core_jaguar app_savestate)
target_link_libraries(app_library PRIVATE app_skin app_prompt)
target_link_libraries(app_library PRIVATE app_annotator)
