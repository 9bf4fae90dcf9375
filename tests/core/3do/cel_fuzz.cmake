# The CEL engine's fuzz target needs clang's libFuzzer: configure a build with
# CMAKE_CXX_COMPILER=clang++ and
# CMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" to get
# `fuzz_cel`, then run it, for example
#   fuzz_cel -max_total_time=300 -max_len=65536 <corpus-dir>
# The tests run the same entry over seeded images (CelFuzzEntry).
if(TARGET test_core_3do)
  target_include_directories(test_core_3do PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fuzz)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  check_cxx_source_compiles("
    #include <cstddef>
    #include <cstdint>
    extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }"
    MARLITH_HAVE_LIBFUZZER_CEL)
  unset(CMAKE_REQUIRED_FLAGS)
  if(MARLITH_HAVE_LIBFUZZER_CEL)
    add_executable(fuzz_cel ${CMAKE_CURRENT_LIST_DIR}/fuzz/cel_fuzz.cpp)
    target_include_directories(fuzz_cel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/fuzz)
    target_link_libraries(fuzz_cel PRIVATE core_3do)
    target_compile_options(fuzz_cel PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_cel PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
endif()
