# DSP disassembler round trip: a small tool writes the ".dasm" texts of the
# test programs at build time; test_core_3do compiles their pattern headers.
if(TARGET test_core_3do)
  add_executable(dsp_dasm_tool ${CMAKE_CURRENT_LIST_DIR}/dsp_tool/dsp_dasm_tool.cpp)
  target_include_directories(dsp_dasm_tool PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(dsp_dasm_tool PRIVATE core_3do)
  set(dsp_dasm_dir ${CMAKE_CURRENT_BINARY_DIR}/dsp_dasm)
  add_custom_command(
    OUTPUT ${dsp_dasm_dir}/dsp_dasm_all.inc
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dsp_dasm_dir}
    COMMAND dsp_dasm_tool ${dsp_dasm_dir}
    DEPENDS dsp_dasm_tool ${CMAKE_CURRENT_LIST_DIR}/dsp_tool_programs.h
    COMMENT "Writing the DSP disassembler test listings"
    VERBATIM)
  add_custom_target(dsp_dasm_listings DEPENDS ${dsp_dasm_dir}/dsp_dasm_all.inc)
  add_dependencies(test_core_3do dsp_dasm_listings)
  target_include_directories(test_core_3do PRIVATE ${dsp_dasm_dir})
endif()
