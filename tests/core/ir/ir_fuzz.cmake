# The IR expression fuzz target needs clang's libFuzzer: configure a build with
# CMAKE_CXX_COMPILER=clang++ and
# CMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" to get
# `fuzz_ir_expr`, then run it, for example
#   fuzz_ir_expr -max_total_time=300 -max_len=8192 <corpus-dir>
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
    add_executable(fuzz_ir_expr ${CMAKE_CURRENT_LIST_DIR}/fuzz/ir_expr_fuzz.cpp)
    target_link_libraries(fuzz_ir_expr PRIVATE core_ir)
    target_compile_options(fuzz_ir_expr PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_ir_expr PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
endif()
