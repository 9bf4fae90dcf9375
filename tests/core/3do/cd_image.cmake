# ISO 9660 image of the CD-ROM drive tests, made from cd_files/ at build time.
if(TARGET test_core_3do)
  find_program(XORRISO xorriso)
  if(XORRISO)
    set(cd_src_dir ${CMAKE_CURRENT_LIST_DIR}/cd_files)
    set(cd_iso ${CMAKE_CURRENT_BINARY_DIR}/cd_files.iso)
    file(GLOB cd_files CONFIGURE_DEPENDS ${cd_src_dir}/*)
    add_custom_command(
      OUTPUT ${cd_iso}
      COMMAND ${CMAKE_COMMAND} -E remove -f ${cd_iso}
      COMMAND ${XORRISO} -as mkisofs -quiet -V MARLITH_TEST -o ${cd_iso} ${cd_src_dir}
      DEPENDS ${cd_files}
      COMMENT "Making the ISO image of the CD-ROM drive tests"
      VERBATIM)
    add_custom_target(cd_test_image DEPENDS ${cd_iso})
    add_dependencies(test_core_3do cd_test_image)
    target_compile_definitions(test_core_3do PRIVATE CD_TEST_ISO="${cd_iso}")
  else()
    message(WARNING "xorriso not found: the CD-ROM drive tests on an ISO image are skipped")
  endif()
endif()
