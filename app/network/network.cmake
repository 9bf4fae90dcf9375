# Socket layer: a plain library on Qt Core, no widgets.
add_library(app_network STATIC ${CMAKE_CURRENT_LIST_DIR}/marlith_network.cpp)
target_include_directories(app_network PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(app_network PUBLIC core_foundation Qt5::Core)
