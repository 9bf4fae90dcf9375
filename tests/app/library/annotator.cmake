# Annotation editor, bug-report dialog and prompt layer tests: one program
# whose main always runs its QApplication on the offscreen platform (a ctest
# ENVIRONMENT holds one variable only: the semicolon would split the list).
if(NOT MARLITH_APP)
  return() # the libraries are built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Widgets Test)
add_executable(test_app_annotator
  ${CMAKE_CURRENT_LIST_DIR}/annotator_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/annotator_rig.h
  ${CMAKE_CURRENT_LIST_DIR}/bugreport_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/annotator_record_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/annotator_picture_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/prompt_test.cpp)
set_target_properties(test_app_annotator PROPERTIES AUTOMOC ON)
target_link_libraries(test_app_annotator PRIVATE app_annotator app_prompt core_foundation
  Qt5::Widgets Qt5::Test GTest::gtest GTest::gmock)
marlith_gtests(test_app_annotator DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
