# CLIO runs with the DSP worker thread, labelled "threads" for the
# ThreadSanitizer run (scripts/test --tsan: ctest -L threads).
if(TARGET test_core_3do AND CMAKE_CXX_FLAGS MATCHES "sanitize=thread")
  add_test(NAME threads.3do.Clio
    COMMAND test_core_3do --gtest_filter=ClioDsp.*)
  set_tests_properties(threads.3do.Clio PROPERTIES LABELS threads TIMEOUT 900)
endif()
