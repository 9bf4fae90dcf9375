# The library tree: model, rebuild, adding dumps and recordings, selection.
# One program on an offscreen QApplication (its main sets the platform: a
# ctest ENVIRONMENT holds one variable only).
if(NOT MARLITH_APP)
  return() # the libraries are built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Widgets Test)
add_executable(test_app_library_tree
  ${CMAKE_CURRENT_LIST_DIR}/tree_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tree_rig.h
  ${CMAKE_CURRENT_LIST_DIR}/tree_factory_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tree_add_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tree_rebuild_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tree_select_test.cpp)
set_target_properties(test_app_library_tree PROPERTIES AUTOMOC ON)
target_include_directories(test_app_library_tree PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
target_link_libraries(test_app_library_tree PRIVATE app_library app_shell app_savestate
  core_3do core_z80 core_jaguar core_media core_foundation Qt5::Widgets Qt5::Test GTest::gtest)
marlith_gtests(test_app_library_tree TEST_PREFIX library_tree. DISCOVERY_MODE PRE_TEST
  DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
