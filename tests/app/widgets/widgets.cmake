# Widget kit tests: one program under a private X server (tests/support/
# with-xvfb), label "gui". Logic cases record the kit's GL calls; pixel and
# golden cases draw on llvmpipe in a ggTestView.
if(NOT MARLITH_APP)
  return() # the library is built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Test Widgets OpenGL)
file(GLOB widgets_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(test_app_widgets ${widgets_test_srcs})
target_include_directories(test_app_widgets PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(test_app_widgets PRIVATE app_widgets Qt5::Test Qt5::Widgets Qt5::OpenGL GTest::gtest)
set_target_properties(test_app_widgets PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb)
marlith_gtests(test_app_widgets TEST_PREFIX widgets. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 LABELS gui
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
