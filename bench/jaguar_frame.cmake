# The machine runs the test programs of tests/core/jaguar/programs, assembled
# here again so that the benchmarks build without the tests.
find_program(M68K_AS m68k-linux-gnu-as REQUIRED)
find_program(M68K_LD m68k-linux-gnu-ld REQUIRED)
find_program(M68K_OBJCOPY m68k-linux-gnu-objcopy REQUIRED)
set(jaguar_bench_programs ${CMAKE_CURRENT_BINARY_DIR}/jaguar_frame_programs)
set(jaguar_bench_dir ${CMAKE_SOURCE_DIR}/tests/core/jaguar/programs)
file(MAKE_DIRECTORY ${jaguar_bench_programs})
file(GLOB jaguar_bench_deps ${jaguar_bench_dir}/*.inc ${jaguar_bench_dir}/*.s)
set(jaguar_bench_images)
foreach(stem video video_audio)
  set(out ${jaguar_bench_programs}/${stem})
  add_custom_command(OUTPUT ${out}.bin
    COMMAND ${M68K_AS} -m68000 -I ${jaguar_bench_dir} -o ${out}.o ${jaguar_bench_dir}/${stem}.s
    COMMAND ${M68K_LD} -Ttext=0x802000 -e 0 -o ${out}.elf ${out}.o
    COMMAND ${M68K_OBJCOPY} -O binary ${out}.elf ${out}.bin
    DEPENDS ${jaguar_bench_deps}
    COMMENT "Assembling ${stem} for the Jaguar frame benchmark")
  list(APPEND jaguar_bench_images ${out}.bin)
endforeach()
add_custom_target(jaguar_frame_programs DEPENDS ${jaguar_bench_images})
add_dependencies(bench_jaguar_frame jaguar_frame_programs)
target_compile_definitions(bench_jaguar_frame PRIVATE JAGUAR_BENCH_PROGRAMS="${jaguar_bench_programs}")
