# The machines run the test programs of tests/core/z80/carts, assembled here
# again so that the benchmarks build without the tests.
find_program(PASMO_PROGRAM pasmo REQUIRED)
set(z80_bench_carts ${CMAKE_CURRENT_BINARY_DIR}/z80_machines_carts)
file(MAKE_DIRECTORY ${z80_bench_carts})
set(z80_bench_images)
foreach(stem cv_bios_stub cv_test_cart sms_test_cart)
  set(src ${CMAKE_SOURCE_DIR}/tests/core/z80/carts/${stem}.asm)
  add_custom_command(OUTPUT ${z80_bench_carts}/${stem}.bin
    COMMAND ${PASMO_PROGRAM} ${src} ${z80_bench_carts}/${stem}.bin
    DEPENDS ${src}
    COMMENT "Assembling ${stem} for the machine benchmarks")
  list(APPEND z80_bench_images ${z80_bench_carts}/${stem}.bin)
endforeach()
# The Master System cartridge's pages 2-7, joined behind its first 32 KB.
set(sms_parts ${z80_bench_carts}/sms_test_cart.bin)
foreach(page 2 3 4 5 6 7)
  set(out ${z80_bench_carts}/sms_test_page${page}.bin)
  add_custom_command(OUTPUT ${out}
    COMMAND ${PASMO_PROGRAM} --equ PAGE=${page} ${CMAKE_SOURCE_DIR}/tests/core/z80/carts/pages/sms_test_page.asm ${out}
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/core/z80/carts/pages/sms_test_page.asm
    COMMENT "Assembling page ${page} of the Master System test cartridge")
  list(APPEND sms_parts ${out})
endforeach()
add_custom_command(OUTPUT ${z80_bench_carts}/sms_test_cart.sms
  COMMAND ${CMAKE_COMMAND} -E cat ${sms_parts} > ${z80_bench_carts}/sms_test_cart.sms
  DEPENDS ${sms_parts}
  COMMENT "Joining the Master System test cartridge")
list(APPEND z80_bench_images ${z80_bench_carts}/sms_test_cart.sms)
add_custom_target(z80_machines_carts DEPENDS ${z80_bench_images})
add_dependencies(bench_z80_machines z80_machines_carts)
target_compile_definitions(bench_z80_machines PRIVATE Z80_BENCH_CARTS="${z80_bench_carts}")
