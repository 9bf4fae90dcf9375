# Thread tests again under their own name with the label "threads", so that a
# ThreadSanitizer build runs them alone (scripts/test --tsan: ctest -L threads).
if(CMAKE_CXX_FLAGS MATCHES "sanitize=thread")
  add_test(NAME threads.foundation.AThread
    COMMAND test_core_foundation --gtest_filter=AThread.*:AMutex.*:SleepMicros.*)
  set_tests_properties(threads.foundation.AThread PROPERTIES LABELS threads TIMEOUT 900)
endif()
