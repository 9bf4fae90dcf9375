# Fuzz targets of the input settings, built only under clang with libFuzzer
# (configure as tests/core/foundation/codec_fuzz.cmake describes):
# `fuzz_bindings` collects arbitrary binding texts, `fuzz_evdev` reads
# arbitrary event streams through the evdev back-ends.
# Run them with LSAN_OPTIONS=suppressions=tests/lsan.supp: fontconfig keeps its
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
add_executable(fuzz_bindings ${CMAKE_CURRENT_LIST_DIR}/fuzz/bindings_fuzz.cpp)
target_link_libraries(fuzz_bindings PRIVATE app_settings)
add_executable(fuzz_evdev ${CMAKE_CURRENT_LIST_DIR}/fuzz/evdev_fuzz.cpp)
target_include_directories(fuzz_evdev PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(fuzz_evdev PRIVATE app_raw_input)
foreach(t fuzz_bindings fuzz_evdev)
  target_compile_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
