# zlib is linked for comparison figures only.
find_package(ZLIB)
if(ZLIB_FOUND)
  target_link_libraries(bench_foundation_codec PRIVATE ZLIB::ZLIB)
  target_compile_definitions(bench_foundation_codec PRIVATE MARLITH_BENCH_ZLIB=1)
endif()
