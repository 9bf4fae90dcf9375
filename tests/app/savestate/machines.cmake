# Save states and recordings against uninterrupted runs on every machine,
# with the test programs assembled by tests/core/z80/carts.cmake,
# tests/core/jaguar/programs.cmake and tests/core/3do/boot.cmake.
if(NOT MARLITH_APP)
  return()
endif()
file(GLOB state_diff_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/machines/*.cpp)
if(NOT state_diff_srcs)
  return()
endif()
add_executable(test_app_savestate_machines ${state_diff_srcs})
target_include_directories(test_app_savestate_machines PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR}/core/jaguar)
target_link_libraries(test_app_savestate_machines PRIVATE
  app_savestate core_z80 core_jaguar core_3do GTest::gtest GTest::gtest_main)
# The program folders are cache entries of files that a fresh configure
# includes after this one: read them when the folder is done.
function(state_diff_programs)
  target_compile_definitions(test_app_savestate_machines PRIVATE
    MARLITH_Z80_CARTS="${MARLITH_Z80_CARTS_DIR}"
    MARLITH_SMS_TEST_CART="${MARLITH_SMS_TEST_CART}"
    MARLITH_JAGUAR_PROGRAMS="${MARLITH_JAGUAR_PROGRAMS_DIR}")
  if(TARGET boot_test_programs)
    add_dependencies(test_app_savestate_machines boot_test_programs)
    target_compile_definitions(test_app_savestate_machines PRIVATE
      MARLITH_3DO_BOOT_PROGRAMS="${MARLITH_3DO_BOOT_PROGRAMS_DIR}")
  endif()
endfunction()
cmake_language(DEFER CALL state_diff_programs)
add_dependencies(test_app_savestate_machines z80_test_carts jaguar_test_programs)
marlith_gtests(test_app_savestate_machines SHARDS 4)
