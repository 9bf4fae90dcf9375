# ARM test programs: assembled for ARMv3 at build time into raw binaries that
# test_core_3do loads from ARM_PROGRAMS_DIR.
if(TARGET test_core_3do)
  find_program(ARM_AS arm-none-eabi-as)
  find_program(ARM_OBJCOPY arm-none-eabi-objcopy)
  if(ARM_AS AND ARM_OBJCOPY)
    set(arm_src_dir ${CMAKE_CURRENT_LIST_DIR}/arm_programs)
    set(arm_out_dir ${CMAKE_CURRENT_BINARY_DIR}/arm_programs)
    file(GLOB arm_sources CONFIGURE_DEPENDS ${arm_src_dir}/*.s)
    file(GLOB arm_includes CONFIGURE_DEPENDS ${arm_src_dir}/*.inc)
    set(arm_bins)
    foreach(src ${arm_sources})
      get_filename_component(stem ${src} NAME_WE)
      add_custom_command(
        OUTPUT ${arm_out_dir}/${stem}.bin
        COMMAND ${CMAKE_COMMAND} -E make_directory ${arm_out_dir}
        COMMAND ${ARM_AS} -march=armv3 -I ${arm_src_dir} -o ${arm_out_dir}/${stem}.o ${src}
        COMMAND ${ARM_OBJCOPY} -O binary -j .text ${arm_out_dir}/${stem}.o ${arm_out_dir}/${stem}.bin
        DEPENDS ${src} ${arm_includes}
        COMMENT "Assembling ARM test program ${stem}"
        VERBATIM)
      list(APPEND arm_bins ${arm_out_dir}/${stem}.bin)
    endforeach()
    add_custom_target(arm_test_programs DEPENDS ${arm_bins})
    add_dependencies(test_core_3do arm_test_programs)
    target_compile_definitions(test_core_3do PRIVATE ARM_PROGRAMS_DIR="${arm_out_dir}")
  else()
    message(WARNING "arm-none-eabi-as not found: the ARM program tests are skipped")
  endif()
endif()
