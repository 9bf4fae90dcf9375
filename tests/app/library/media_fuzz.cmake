# Fuzz target of the library's media preparation, built only under clang with
# libFuzzer (configure as tests/core/foundation/codec_fuzz.cmake describes):
# `fuzz_library_media` feeds arbitrary bytes to the recording scan of a
# replay's media and, as a disc's ".fstree" cache, to the file-tree listing.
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
add_executable(fuzz_library_media ${CMAKE_CURRENT_LIST_DIR}/fuzz/media_fuzz.cpp)
target_include_directories(fuzz_library_media PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(fuzz_library_media PRIVATE app_library app_shell)
target_compile_options(fuzz_library_media PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_library_media PRIVATE -fsanitize=fuzzer,address,undefined)
