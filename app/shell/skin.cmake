# The skin: colours and icons of the window and the library, with the
# pictures of res/ compiled in (":/res/..."). Its own library so the shell
# and the library tree both link it.
find_package(Qt5 REQUIRED COMPONENTS Widgets Svg)
add_library(app_skin STATIC
  ${CMAKE_CURRENT_LIST_DIR}/skin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skin.h
  ${CMAKE_SOURCE_DIR}/res/marlith.qrc)
set_target_properties(app_skin PROPERTIES AUTORCC ON)
target_include_directories(app_skin PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(app_skin PUBLIC core_foundation Qt5::Widgets Qt5::Svg)
