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
