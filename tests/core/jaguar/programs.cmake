# Test programs of our own for the Jaguar machine, assembled at build time
# with binutils' 68000 assembler. Every programs/NAME.s becomes
# ${MARLITH_JAGUAR_PROGRAMS_DIR}/NAME.bin linked for the cartridge
# (0x802000, behind our header block) and NAME_ram.bin linked for DRAM at
# 0x4000 (wrapped as "JAGR" or COFF by the tests); programs/boot_*.s are
# boot ROM stand-ins linked at 0xE00000 (NAME.bin only).
find_program(M68K_AS m68k-linux-gnu-as REQUIRED)
find_program(M68K_LD m68k-linux-gnu-ld REQUIRED)
find_program(M68K_OBJCOPY m68k-linux-gnu-objcopy REQUIRED)
set(MARLITH_JAGUAR_PROGRAMS_DIR ${CMAKE_BINARY_DIR}/tests/jaguar_programs CACHE INTERNAL
  "Folder of the assembled Jaguar test programs")
file(MAKE_DIRECTORY ${MARLITH_JAGUAR_PROGRAMS_DIR})
file(GLOB jaguar_program_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/programs/*.s)
file(GLOB jaguar_program_includes CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/programs/*.inc)
set(jaguar_program_images)
foreach(src ${jaguar_program_sources})
  get_filename_component(stem ${src} NAME_WE)
  set(obj ${MARLITH_JAGUAR_PROGRAMS_DIR}/${stem}.o)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${M68K_AS} -m68000 -I ${CMAKE_CURRENT_LIST_DIR}/programs -o ${obj} ${src}
    DEPENDS ${jaguar_program_sources} ${jaguar_program_includes}
    COMMENT "Assembling the Jaguar test program ${stem}")
  if(stem MATCHES "^boot_")
    set(links "${stem}=0xE00000")
  else()
    set(links "${stem}=0x802000" "${stem}_ram=0x4000")
  endif()
  foreach(link ${links})
    string(REPLACE "=" ";" pair ${link})
    list(GET pair 0 name)
    list(GET pair 1 base)
    set(elf ${MARLITH_JAGUAR_PROGRAMS_DIR}/${name}.elf)
    set(bin ${MARLITH_JAGUAR_PROGRAMS_DIR}/${name}.bin)
    add_custom_command(OUTPUT ${bin}
      COMMAND ${M68K_LD} -Ttext=${base} -e 0 -o ${elf} ${obj}
      COMMAND ${M68K_OBJCOPY} -O binary ${elf} ${bin}
      DEPENDS ${obj}
      COMMENT "Linking the Jaguar test program ${name} at ${base}")
    list(APPEND jaguar_program_images ${bin})
  endforeach()
endforeach()
add_custom_target(jaguar_test_programs DEPENDS ${jaguar_program_images})
add_dependencies(test_core_jaguar jaguar_test_programs)
target_compile_definitions(test_core_jaguar PRIVATE MARLITH_JAGUAR_PROGRAMS="${MARLITH_JAGUAR_PROGRAMS_DIR}")
