# 3DO boot programs: big-endian ARMv3 programs linked at the ROM window
# (0x03000000) and served to the machine as its BIOS image.
if(TARGET test_core_3do)
  find_program(ARM_AS arm-none-eabi-as)
  find_program(ARM_LD arm-none-eabi-ld)
  find_program(ARM_OBJCOPY arm-none-eabi-objcopy)
  if(ARM_AS AND ARM_LD AND ARM_OBJCOPY)
    set(boot_src_dir ${CMAKE_CURRENT_LIST_DIR}/boot_programs)
    set(boot_out_dir ${CMAKE_CURRENT_BINARY_DIR}/boot_programs)
    file(GLOB boot_sources CONFIGURE_DEPENDS ${boot_src_dir}/*.s)
    set(boot_bins)
    foreach(src ${boot_sources})
      get_filename_component(stem ${src} NAME_WE)
      add_custom_command(
        OUTPUT ${boot_out_dir}/${stem}.bin
        COMMAND ${CMAKE_COMMAND} -E make_directory ${boot_out_dir}
        COMMAND ${ARM_AS} -march=armv3 -EB -o ${boot_out_dir}/${stem}.o ${src}
        COMMAND ${ARM_LD} -EB -Ttext=0x03000000 -o ${boot_out_dir}/${stem}.elf ${boot_out_dir}/${stem}.o
        COMMAND ${ARM_OBJCOPY} -O binary ${boot_out_dir}/${stem}.elf ${boot_out_dir}/${stem}.bin
        DEPENDS ${src}
        COMMENT "Assembling 3DO boot program ${stem}"
        VERBATIM)
      list(APPEND boot_bins ${boot_out_dir}/${stem}.bin)
    endforeach()
    add_custom_target(boot_test_programs DEPENDS ${boot_bins})
    set(MARLITH_3DO_BOOT_PROGRAMS_DIR ${boot_out_dir} CACHE INTERNAL
      "Folder of the assembled 3DO boot programs")
    add_dependencies(test_core_3do boot_test_programs)
    target_compile_definitions(test_core_3do PRIVATE BOOT_PROGRAMS_DIR="${boot_out_dir}")
  else()
    message(WARNING "arm-none-eabi-ld not found: the 3DO boot program tests are skipped")
  endif()
endif()
