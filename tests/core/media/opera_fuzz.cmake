# The 3DO disc and ROM readers' fuzz target needs clang's libFuzzer:
# configure a build with CMAKE_CXX_COMPILER=clang++ to get `fuzz_opera`
# (both adapters and everything a library or machine asks of them, on any
# input) and `opera_fuzz_seeds` (writes seed images built from our own
# files).  ctest runs the target once over the seeds and over the inputs
# that once failed it (fuzz/opera_regressions); mutation runs, whose course
# changes from run to run with timing and addresses even under a fixed seed,
# are made by hand, for example
#   opera_fuzz_seeds seeds corpus && fuzz_opera -max_total_time=300 corpus seeds
# Inputs that ever fail it are added to fuzz/opera_regressions.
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
    add_executable(fuzz_opera ${CMAKE_CURRENT_LIST_DIR}/fuzz/opera_fuzz.cpp)
    target_include_directories(fuzz_opera PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../support)
    target_link_libraries(fuzz_opera PRIVATE core_media)
    target_compile_options(fuzz_opera PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_opera PRIVATE -fsanitize=fuzzer,address,undefined)

    add_executable(opera_fuzz_seeds ${CMAKE_CURRENT_LIST_DIR}/fuzz/opera_seeds.cpp)
    target_include_directories(opera_fuzz_seeds PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../support)
    target_link_libraries(opera_fuzz_seeds PRIVATE core_media)

    set(opera_seed_dir ${CMAKE_CURRENT_BINARY_DIR}/opera_seeds)
    set(opera_corpus_dir ${CMAKE_CURRENT_BINARY_DIR}/opera_corpus)
    add_test(NAME fuzz_opera_seeds_make COMMAND opera_fuzz_seeds ${opera_seed_dir} ${opera_corpus_dir})
    set_tests_properties(fuzz_opera_seeds_make PROPERTIES FIXTURES_SETUP opera_seeds)
    # Each input once; the first folder only receives what a run finds.
    add_test(NAME fuzz_opera_seeds
      COMMAND fuzz_opera -runs=0 -timeout=20 ${opera_corpus_dir} ${opera_seed_dir}
              ${CMAKE_CURRENT_LIST_DIR}/fuzz/opera_regressions)
    set_tests_properties(fuzz_opera_seeds PROPERTIES FIXTURES_REQUIRED opera_seeds TIMEOUT 900)
  endif()
endif()
