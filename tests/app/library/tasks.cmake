# Background task and task pool tests: one program whose main runs its
# QApplication on the offscreen platform (a ctest ENVIRONMENT holds one
# variable only).  The thread tests run again under the label "threads" in a
# ThreadSanitizer build (scripts/test --tsan).
if(NOT MARLITH_APP)
  return() # the libraries are built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Widgets Test)
add_executable(test_app_tasks
  ${CMAKE_CURRENT_LIST_DIR}/tasks_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tasks_rig.h
  ${CMAKE_CURRENT_LIST_DIR}/dltasks_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dltasks_threads_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/taskpool_test.cpp)
set_target_properties(test_app_tasks PROPERTIES AUTOMOC ON)
target_include_directories(test_app_tasks PRIVATE ${CMAKE_SOURCE_DIR}/tests/core/media ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(test_app_tasks PRIVATE app_library core_media core_foundation
  Qt5::Widgets Qt5::Test GTest::gtest GTest::gmock)
marlith_gtests(test_app_tasks DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
if(CMAKE_CXX_FLAGS MATCHES "sanitize=thread")
  # Qt is not built with ThreadSanitizer: its own hand-overs are left out
  # (see the suppressions file).
  add_test(NAME threads.library.tasks COMMAND test_app_tasks)
  set_tests_properties(threads.library.tasks PROPERTIES LABELS threads TIMEOUT 900
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 suppressions=${CMAKE_CURRENT_LIST_DIR}/tasks_tsan.supp")
endif()
