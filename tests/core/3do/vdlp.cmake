# The VDLP's golden pictures are written as PNG through QImage on a mismatch.
find_package(Qt5 REQUIRED COMPONENTS Gui)
target_link_libraries(test_core_3do PRIVATE Qt5::Gui)
