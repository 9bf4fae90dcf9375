# Save states and the chunk formats of state files and recordings: a library
# without widgets (Qt Gui only for decoding PNG screenshots).
find_package(Qt5 REQUIRED COMPONENTS Gui)
file(GLOB savestate_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(app_savestate STATIC ${savestate_srcs})
target_include_directories(app_savestate PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(app_savestate PUBLIC core_device core_media core_foundation Qt5::Core Qt5::Gui)
set_target_properties(app_savestate PROPERTIES AUTOMOC ON)
