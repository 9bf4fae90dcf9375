# Fuzz target of the DSP program dump and the native-code generator (clang
# with libFuzzer only; not run by scripts/test), for example
#   fuzz_dsp_dump -max_total_time=300 -max_len=4096
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND TARGET core_media)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  check_cxx_source_compiles("
    #include <cstddef>
    #include <cstdint>
    extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }"
    MARLITH_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  if(MARLITH_HAVE_LIBFUZZER)
    add_executable(fuzz_dsp_dump ${CMAKE_CURRENT_LIST_DIR}/dsp_gen/fuzz/dsp_dump_fuzz.cpp)
    target_include_directories(fuzz_dsp_dump PRIVATE
      ${CMAKE_CURRENT_LIST_DIR}/dsp_gen ${CMAKE_SOURCE_DIR}/tests/support)
    target_link_libraries(fuzz_dsp_dump PRIVATE core_media core_3do)
    target_compile_options(fuzz_dsp_dump PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_dsp_dump PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
endif()
