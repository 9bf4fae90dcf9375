# zlib is linked for comparison figures only.
find_package(ZLIB)
if(ZLIB_FOUND)
  target_link_libraries(bench_foundation_codec PRIVATE ZLIB::ZLIB)
  target_compile_definitions(bench_foundation_codec PRIVATE MARLITH_BENCH_ZLIB=1)
endif()
# lz4 likewise: the goal for the fast LZ paths is a share of its speed.
find_path(LZ4_INCLUDE_DIR lz4.h)
find_library(LZ4_LIBRARY lz4)
if(LZ4_INCLUDE_DIR AND LZ4_LIBRARY)
  target_include_directories(bench_foundation_codec PRIVATE ${LZ4_INCLUDE_DIR})
  target_link_libraries(bench_foundation_codec PRIVATE ${LZ4_LIBRARY})
  target_compile_definitions(bench_foundation_codec PRIVATE MARLITH_BENCH_LZ4=1)
endif()
# The machine-state cases: a running Jaguar with the cartridge that
# jaguar_frame.cmake assembles.
if(TARGET core_jaguar)
  target_link_libraries(bench_foundation_codec PRIVATE core_jaguar)
  add_dependencies(bench_foundation_codec jaguar_frame_programs)
  target_compile_definitions(bench_foundation_codec PRIVATE MARLITH_BENCH_JAGUAR=1
    JAGUAR_BENCH_PROGRAMS="${CMAKE_CURRENT_BINARY_DIR}/jaguar_frame_programs")
endif()
