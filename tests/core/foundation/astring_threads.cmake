# Strings used from several threads, labelled "threads" for the
# ThreadSanitizer run (scripts/test --tsan: ctest -L threads).
if(CMAKE_CXX_FLAGS MATCHES "sanitize=thread")
  add_test(NAME threads.foundation.AString
    COMMAND test_core_foundation --gtest_filter=AStringThreads.*)
  set_tests_properties(threads.foundation.AString PROPERTIES LABELS threads TIMEOUT 900)
endif()
