# DSP native-code generator, program dump and optimiser.
#  - test_dsp_gen: the texts and files they write.
#  - dsp_precomp: the optimiser over a disc image from the command line.
#  - test_dsp_gen_run: at build time a tool packs the assembled programs of
#    dsp_gen/dsp_gen_programs.h into an Opera image and runs the optimiser;
#    the four sources it writes are compiled into the DSP the way
#    -DMARLITH_DSP_GENERATED does, and run against the interpreter.
if(TARGET core_media AND TARGET core_3do)
  file(GLOB dsp_gen_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/dsp_gen/*_test.cpp)
  add_executable(test_dsp_gen ${dsp_gen_tests})
  target_include_directories(test_dsp_gen PRIVATE
    ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/dsp_gen ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(test_dsp_gen PRIVATE core_media core_3do Qt5::Core
    GTest::gtest GTest::gtest_main)
  marlith_gtests(test_dsp_gen DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600)

  # The precompile command from the command line (README, "Building in a
  # disc's DSP programs").
  add_executable(dsp_precomp ${CMAKE_CURRENT_LIST_DIR}/dsp_gen/tool/dsp_precomp.cpp)
  target_link_libraries(dsp_precomp PRIVATE core_media core_3do)

  add_executable(dsp_gen_image_tool ${CMAKE_CURRENT_LIST_DIR}/dsp_gen/tool/dsp_gen_image_tool.cpp)
  target_include_directories(dsp_gen_image_tool PRIVATE
    ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/dsp_gen ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(dsp_gen_image_tool PRIVATE core_media core_3do GTest::gtest)
  set(dsp_gen_dir ${CMAKE_CURRENT_BINARY_DIR}/dsp_gen_sources)
  set(dsp_gen_outputs ${dsp_gen_dir}/dsp_3do_instruments.h ${dsp_gen_dir}/dsp_3do_instruments.cpp
    ${dsp_gen_dir}/dsp_3do_instruments_reg.cpp ${dsp_gen_dir}/dsp_3do_instruments_dec.h)
  add_custom_command(
    OUTPUT ${dsp_gen_outputs}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dsp_gen_dir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dsp_gen_dir}
    COMMAND dsp_gen_image_tool ${dsp_gen_dir}
    DEPENDS dsp_gen_image_tool ${CMAKE_CURRENT_LIST_DIR}/dsp_gen/dsp_gen_programs.h
    COMMENT "Generating DSP natives from the test programs' disc image"
    VERBATIM)
  add_custom_target(dsp_gen_sources DEPENDS ${dsp_gen_outputs})
  marlith_dsp_generated_library(dsp_gen_run_dsp ${dsp_gen_dir} DEPENDS dsp_gen_sources
    SOURCES dsp_3do.cpp dsp_3do_exec.cpp dsp_3do_thread.cpp dsp_3do_instruments.cpp
    dsp_3do_decode.cpp)

  add_executable(test_dsp_gen_run ${CMAKE_CURRENT_LIST_DIR}/dsp_gen/run/dsp_gen_run_test.cpp)
  # The program files' rig names the adapter's header only; nothing of the
  # media library (nor of core_3do, whose dsp3DO differs) is linked.
  target_include_directories(test_dsp_gen_run PRIVATE
    ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/dsp_gen ${CMAKE_SOURCE_DIR}/tests/support
    ${CMAKE_SOURCE_DIR}/core/media)
  target_link_libraries(test_dsp_gen_run PRIVATE dsp_gen_run_dsp GTest::gtest GTest::gtest_main)
  marlith_gtests(test_dsp_gen_run DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 600)
endif()
