# The workload is assembled at build time with pasmo; z80ex is linked only for
# the comparison.
find_program(PASMO_PROGRAM pasmo REQUIRED)
find_path(Z80EX_INCLUDE z80ex/z80ex.h REQUIRED)
find_library(Z80EX_LIB z80ex REQUIRED)
set(z80_workload ${CMAKE_CURRENT_BINARY_DIR}/z80_cpu_workload.bin)
add_custom_command(OUTPUT ${z80_workload}
  COMMAND ${PASMO_PROGRAM} ${CMAKE_CURRENT_SOURCE_DIR}/z80_cpu_workload.z80 ${z80_workload}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/z80_cpu_workload.z80
  COMMENT "Assembling the Z80 benchmark workload")
add_custom_target(z80_cpu_workload DEPENDS ${z80_workload})
add_dependencies(bench_z80_cpu z80_cpu_workload)
target_include_directories(bench_z80_cpu PRIVATE ${Z80EX_INCLUDE})
target_link_libraries(bench_z80_cpu PRIVATE ${Z80EX_LIB})
target_compile_definitions(bench_z80_cpu PRIVATE Z80_WORKLOAD="${z80_workload}")
