# The archive reader's fuzz targets need clang's libFuzzer: configure a build
# with CMAKE_CXX_COMPILER=clang++ and
# CMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" to get
# `fuzz_binar` (the reader over damaged files) and `fuzz_binar_roundtrip`
# (the writer, read back), then run them, for example
#   fuzz_binar -max_total_time=300 <corpus-dir>
# seeded with archives the tests write.  Inputs that ever crash it become
# cases of the archive tests.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  check_cxx_source_compiles("
    #include <cstddef>
    #include <cstdint>
    extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }"
    MARLITH_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  if(MARLITH_HAVE_LIBFUZZER)
    foreach(name binar binar_roundtrip)
      add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz/${name}_fuzz.cpp)
      target_link_libraries(fuzz_${name} PRIVATE core_media)
      target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
      target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    endforeach()
  endif()
endif()
