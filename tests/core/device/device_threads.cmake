# Thread and lock tables of the host interface, labelled "threads" for the
# ThreadSanitizer run (scripts/test --tsan: ctest -L threads).
if(CMAKE_CXX_FLAGS MATCHES "sanitize=thread")
  add_test(NAME threads.device.Frontend
    COMMAND test_core_device --gtest_filter=FrontendThreads.*)
  set_tests_properties(threads.device.Frontend PROPERTIES LABELS threads TIMEOUT 900)
endif()
