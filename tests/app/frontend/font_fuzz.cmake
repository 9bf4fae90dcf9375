# Fuzz targets of the view's readers of outside data, built only with clang's
# libFuzzer (configure as for the codec's, tests/core/foundation/codec_fuzz.cmake):
# `fuzz_font_text` walks any bytes as text through the font's measuring and
# layout; `fuzz_scaler_functions` calls the scaling scripts' functions with any
# arguments. Run them, for example
#   fuzz_font_text -max_total_time=300 -max_len=4096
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
if(MARLITH_HAVE_LIBFUZZER)
  add_executable(fuzz_font_text ${CMAKE_CURRENT_LIST_DIR}/fuzz/font_text_fuzz.cpp)
  target_link_libraries(fuzz_font_text PRIVATE app_gl)
  add_executable(fuzz_scaler_functions ${CMAKE_CURRENT_LIST_DIR}/fuzz/scaler_functions_fuzz.cpp)
  target_link_libraries(fuzz_scaler_functions PRIVATE app_frontend)
  foreach(t fuzz_font_text fuzz_scaler_functions)
    target_compile_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${t} PRIVATE -fsanitize=fuzzer,address,undefined)
  endforeach()
endif()
