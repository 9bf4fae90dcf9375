# Fuzz target of the shell, built only under clang with libFuzzer (configure
# as tests/core/foundation/codec_fuzz.cmake describes): `fuzz_translation`
# loads arbitrary "translation.xml" files.
if(NOT MARLITH_APP OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  return()
endif()
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
check_cxx_source_compiles("
  #include <cstddef>
  #include <cstdint>
  extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }"
  MARLITH_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT MARLITH_HAVE_LIBFUZZER)
  return()
endif()
add_executable(fuzz_translation ${CMAKE_CURRENT_LIST_DIR}/fuzz/translation_fuzz.cpp)
target_link_libraries(fuzz_translation PRIVATE app_shell)
target_compile_options(fuzz_translation PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_translation PRIVATE -fsanitize=fuzzer,address,undefined)
