# The IR tests use the ARM60 as an oracle and ARM fixtures assembled for
# ARMv3 at build time into raw binaries, loaded from IR_ARM_PROGRAMS_DIR.
if(TARGET test_core_ir)
  target_link_libraries(test_core_ir PRIVATE core_3do)
  target_include_directories(test_core_ir PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../3do)
  find_program(IR_ARM_AS arm-none-eabi-as)
  find_program(IR_ARM_OBJCOPY arm-none-eabi-objcopy)
  if(IR_ARM_AS AND IR_ARM_OBJCOPY)
    set(ir_src_dir ${CMAKE_CURRENT_LIST_DIR}/arm_programs)
    set(ir_out_dir ${CMAKE_CURRENT_BINARY_DIR}/ir_arm_programs)
    file(GLOB ir_sources CONFIGURE_DEPENDS ${ir_src_dir}/*.s)
    set(ir_bins)
    foreach(src ${ir_sources})
      get_filename_component(stem ${src} NAME_WE)
      add_custom_command(
        OUTPUT ${ir_out_dir}/${stem}.bin
        COMMAND ${CMAKE_COMMAND} -E make_directory ${ir_out_dir}
        COMMAND ${IR_ARM_AS} -march=armv3 -o ${ir_out_dir}/${stem}.o ${src}
        COMMAND ${IR_ARM_OBJCOPY} -O binary -j .text ${ir_out_dir}/${stem}.o ${ir_out_dir}/${stem}.bin
        DEPENDS ${src}
        COMMENT "Assembling IR test program ${stem}"
        VERBATIM)
      list(APPEND ir_bins ${ir_out_dir}/${stem}.bin)
    endforeach()
    add_custom_target(ir_arm_test_programs DEPENDS ${ir_bins})
    add_dependencies(test_core_ir ir_arm_test_programs)
    target_compile_definitions(test_core_ir PRIVATE IR_ARM_PROGRAMS_DIR="${ir_out_dir}")
  else()
    message(WARNING "arm-none-eabi-as not found: the IR tests on assembled ARM are skipped")
  endif()
endif()
