# Save-state and recording-format tests. The machine test runs the Master
# System test cartridge assembled by tests/core/z80/carts.cmake.
if(NOT MARLITH_APP)
  return() # the library is built with the application folder
endif()
file(GLOB savestate_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
if(NOT savestate_test_srcs)
  return()
endif()
add_executable(test_app_savestate ${savestate_test_srcs})
target_include_directories(test_app_savestate PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(test_app_savestate PRIVATE app_savestate core_z80 GTest::gtest GTest::gtest_main GTest::gmock)
# The cartridge's path is a cache entry of tests/core/z80/carts.cmake, which a
# fresh configure includes after this file: read it when the folder is done.
function(savestate_test_cart)
  target_compile_definitions(test_app_savestate PRIVATE
    MARLITH_SMS_TEST_CART="${MARLITH_SMS_TEST_CART}")
endfunction()
cmake_language(DEFER CALL savestate_test_cart)
add_dependencies(test_app_savestate z80_test_carts)
marlith_gtests(test_app_savestate DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 ENVIRONMENT "TZ=UTC")

# Fuzz drivers over damaged state files and recordings need clang's
# libFuzzer: configure a build with CMAKE_CXX_COMPILER=clang++ and
# CMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" to get
# `fuzz_state_chunks` (the chunk walk and loadDev), `fuzz_recording_chunks`
# (the recording chunk reader and the input decoder), `fuzz_state_file`
# (open, list, every accessor and Load) and `fuzz_recording_play` (head
# checks, index, seeks and input of a replay on a fake machine), then run them, for example
#   fuzz_state_file -max_total_time=300 -max_len=65536 <corpus-dir>
# Inputs that ever crash them become cases of these tests.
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
    foreach(name state_chunks recording_chunks state_file recording_play)
      if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/fuzz/${name}_fuzz.cpp)
        add_executable(fuzz_${name} ${CMAKE_CURRENT_LIST_DIR}/fuzz/${name}_fuzz.cpp)
        target_link_libraries(fuzz_${name} PRIVATE app_savestate)
        target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
        target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
      endif()
    endforeach()
  endif()
endif()
