# The 3DO display list processor's hardware path on the real view: the palette
# program against the software picture, under a private X server ("gui").
if(NOT MARLITH_APP)
  return() # the libraries are built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Test)
add_executable(test_app_frontend_vdlp
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vdlp_gl_test.cpp)
target_include_directories(test_app_frontend_vdlp PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR}/core/3do)
target_link_libraries(test_app_frontend_vdlp PRIVATE app_frontend core_3do Qt5::Test GTest::gtest)
set_target_properties(test_app_frontend_vdlp PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb)
marlith_gtests(test_app_frontend_vdlp TEST_PREFIX frontend. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 LABELS gui)
