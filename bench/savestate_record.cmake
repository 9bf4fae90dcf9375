# Recording cost: links the recording writer and the Z80 machines, and takes
# the Master System cartridge assembled by z80_machines.cmake.
if(MARLITH_APP)
  target_link_libraries(bench_savestate_record PRIVATE app_savestate core_z80)
  add_dependencies(bench_savestate_record z80_machines_carts)
  target_compile_definitions(bench_savestate_record PRIVATE
    Z80_BENCH_CARTS="${CMAKE_CURRENT_BINARY_DIR}/z80_machines_carts")
else()
  set_target_properties(bench_savestate_record PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
