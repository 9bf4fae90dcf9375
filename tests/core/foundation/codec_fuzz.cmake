# The codec's fuzz targets need clang's libFuzzer: configure a build with
# CMAKE_CXX_COMPILER=clang++ and
# CMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" to get `fuzz_codec` (decoders over damaged
# input) and `fuzz_codec_roundtrip` (writers), then run them, for example
#   fuzz_codec -max_total_time=300 -max_len=4096 <corpus-dir>
# Inputs that ever crash it become cases of the codec tests. `fuzz_xml` reads the
# object tree's XML (seeds in fuzz/xml_seeds). ctest runs both codec targets
# once over the stored blocks of fixtures/codec (real state blocks as damaged
# input for the one, as bytes to write and read back for the other).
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
    foreach(name codec codec_roundtrip xml)
      add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz/${name}_fuzz.cpp)
      target_link_libraries(fuzz_${name} PRIVATE core_foundation)
      target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    endforeach()
    foreach(name codec codec_roundtrip)
      add_test(NAME fuzz_${name}_blocks
        COMMAND fuzz_${name} -runs=0 -timeout=60 ${CMAKE_CURRENT_LIST_DIR}/fixtures/codec)
      set_tests_properties(fuzz_${name}_blocks PROPERTIES TIMEOUT 300)
    endforeach()
  endif()
endif()
