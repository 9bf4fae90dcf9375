# Fuzz target of the annotation editor, built only under clang with libFuzzer
# (configure as tests/core/foundation/codec_fuzz.cmake describes):
# `fuzz_annotator` loads arbitrary annotation records into the editor.
# Run it with LSAN_OPTIONS=suppressions=tests/lsan.supp: fontconfig keeps its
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
add_executable(fuzz_annotator ${CMAKE_CURRENT_LIST_DIR}/fuzz/annotator_fuzz.cpp)
target_link_libraries(fuzz_annotator PRIVATE app_annotator)
target_compile_options(fuzz_annotator PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_annotator PRIVATE -fsanitize=fuzzer,address,undefined)
