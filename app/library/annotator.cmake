# The annotation editor and its bug-report dialog (Qt Widgets).  They read
# and write only the record and settings trees they are handed.
find_package(Qt5 REQUIRED COMPONENTS Widgets)
add_library(app_annotator STATIC
  ${CMAKE_CURRENT_LIST_DIR}/annotator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/annotator.h
  ${CMAKE_CURRENT_LIST_DIR}/bugreport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bugreport.h)
set_target_properties(app_annotator PROPERTIES AUTOMOC ON)
target_include_directories(app_annotator PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(app_annotator PUBLIC app_prompt core_foundation Qt5::Widgets
  PRIVATE app_savestate)
