# Video-memory surfaces of the 3DO on the real view: SPORT transfers and cels
# drawn on the GPU against the device's own video memory, under a private X
# server ("gui").
if(NOT MARLITH_APP)
  return() # the libraries are built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Test)
add_executable(test_app_frontend_surface
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/surface_gl_test.cpp)
target_include_directories(test_app_frontend_surface PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_SOURCE_DIR}/core/3do)
target_link_libraries(test_app_frontend_surface PRIVATE app_frontend core_3do Qt5::Test GTest::gtest)
set_target_properties(test_app_frontend_surface PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb)
marlith_gtests(test_app_frontend_surface TEST_PREFIX frontend. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 LABELS gui)
# The boot programs of the 3DO tests (assembled with test_core_3do's programs).
find_program(ARM_AS arm-none-eabi-as)
if(ARM_AS AND TARGET test_app_frontend_surface)
  add_dependencies(test_app_frontend_surface boot_test_programs)
  target_compile_definitions(test_app_frontend_surface PRIVATE
    BOOT_PROGRAMS_DIR="${CMAKE_CURRENT_BINARY_DIR}/boot_programs")
endif()
