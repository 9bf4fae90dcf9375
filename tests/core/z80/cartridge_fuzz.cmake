# The machines' fuzz target over cartridge images needs clang's libFuzzer:
# configure a build with CMAKE_CXX_COMPILER=clang++ and
# CMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" to get
# `fuzz_z80_cartridge`, then run it, for example
#   fuzz_z80_cartridge -max_total_time=300 -max_len=70000 <corpus-dir>
# with the assembled test cartridges (prefixed by a selector byte) as seeds.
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
    add_executable(fuzz_z80_cartridge ${CMAKE_CURRENT_LIST_DIR}/fuzz/cartridge_fuzz.cpp)
    target_link_libraries(fuzz_z80_cartridge PRIVATE core_z80)
    target_compile_options(fuzz_z80_cartridge PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_z80_cartridge PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
endif()
