# Fuzz target of the library tree, built only under clang with libFuzzer
# (configure as tests/core/foundation/codec_fuzz.cmake describes):
# `fuzz_library_recording` adds arbitrary bytes as a recording and scans
# them for the recording's icon. Run it with
# LSAN_OPTIONS=suppressions=tests/lsan.supp: fontconfig keeps its
# configuration at exit.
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
add_executable(fuzz_library_recording ${CMAKE_CURRENT_LIST_DIR}/fuzz/tree_recording_fuzz.cpp)
target_link_libraries(fuzz_library_recording PRIVATE app_library app_shell)
target_compile_options(fuzz_library_recording PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_library_recording PRIVATE -fsanitize=fuzzer,address,undefined)
