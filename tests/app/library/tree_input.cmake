# Annotations and the library tree's mouse and keys: one program whose main
# runs its QApplication on the offscreen platform (the library command
# tests' main and rig).
if(NOT MARLITH_APP)
  return() # the libraries are built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Widgets Test)
add_executable(test_app_library_input
  ${CMAKE_CURRENT_LIST_DIR}/commands_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commands_rig.h
  ${CMAKE_CURRENT_LIST_DIR}/anno_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tree_input_test.cpp)
target_include_directories(test_app_library_input PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(test_app_library_input PRIVATE app_library app_annotator app_shell app_prompt
  core_3do core_media core_foundation Qt5::Widgets Qt5::Test GTest::gtest)
marlith_gtests(test_app_library_input DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
