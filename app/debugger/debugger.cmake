# Debugger widgets: the device state tree with its layout-language reader,
# the text and log views, the hex editor, the pane layout and the marker list.
find_package(Qt5 REQUIRED COMPONENTS Widgets)
file(GLOB app_debugger_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp ${CMAKE_CURRENT_LIST_DIR}/*.h)
add_library(app_debugger STATIC ${app_debugger_srcs})
set_target_properties(app_debugger PROPERTIES AUTOMOC ON)
target_include_directories(app_debugger PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(app_debugger PUBLIC core_device core_foundation Qt5::Widgets)
