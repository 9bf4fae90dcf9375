# The Jaguar image fuzz target needs clang's libFuzzer: configure a build
# with CMAKE_CXX_COMPILER=clang++ to get `fuzz_jaguar_loader`, then run it,
# for example
#   fuzz_jaguar_loader -max_total_time=300 -max_len=70000 <corpus-dir>
# The seeded corpus test (JaguarLoaderFuzzCorpus) runs in every test run.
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
    add_executable(fuzz_jaguar_loader ${CMAKE_CURRENT_LIST_DIR}/fuzz/loader_fuzz.cpp)
    target_include_directories(fuzz_jaguar_loader PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
    target_link_libraries(fuzz_jaguar_loader PRIVATE core_jaguar Qt5::Core)
    target_compile_options(fuzz_jaguar_loader PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_jaguar_loader PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
endif()
