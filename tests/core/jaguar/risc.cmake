# The RISC program tests compare with zlib's CRC-32.
find_package(ZLIB REQUIRED)
target_link_libraries(test_core_jaguar PRIVATE ZLIB::ZLIB)
