# The prompt layer: the modal questions of the application (file dialogs,
# message boxes) behind one replaceable door, with a scripted double for
# tests.  Qt Widgets only, so the view, the shell and the library all link it.
find_package(Qt5 REQUIRED COMPONENTS Widgets)
add_library(app_prompt STATIC
  ${CMAKE_CURRENT_LIST_DIR}/prompt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prompt.h)
target_include_directories(app_prompt PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(app_prompt PUBLIC Qt5::Widgets)
