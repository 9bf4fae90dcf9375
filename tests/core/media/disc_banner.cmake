# The disc banner test compares its picture with a golden through QImage.
find_package(Qt5 REQUIRED COMPONENTS Gui)
target_link_libraries(test_core_media PRIVATE Qt5::Gui)
