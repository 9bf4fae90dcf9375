# Cel drawing on the CEL worker thread against the inline drawing, labelled
# "threads" for the ThreadSanitizer run (scripts/test --tsan: ctest -L threads).
if(TARGET test_core_3do AND CMAKE_CXX_FLAGS MATCHES "sanitize=thread")
  add_test(NAME threads.3do.CelDraw
    COMMAND test_core_3do --gtest_filter=CelList.*)
  set_tests_properties(threads.3do.CelDraw PROPERTIES LABELS threads TIMEOUT 900)
endif()
