# Power, run-control and save-state commands on the real main window, with a
# fake machine, and one user's round on the Master System test cartridge
# (assembled by tests/core/z80/carts.cmake) that ends in the real program
# driven by xdotool. Under a private X server each (label "gui").
if(NOT MARLITH_APP)
  return() # the libraries are built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Test)
file(GLOB power_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/power/*.cpp)
add_executable(test_app_power ${CMAKE_CURRENT_LIST_DIR}/main.cpp ${power_test_srcs})
target_include_directories(test_app_power PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_app_power PRIVATE app_shell Qt5::Test GTest::gtest)
target_compile_definitions(test_app_power PRIVATE MARLITH_PROGRAM="$<TARGET_FILE:marlith>"
  WITH_XVFB="${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb"
  WAIT_WINDOW="${CMAKE_CURRENT_SOURCE_DIR}/support/wait-window"
  STATES_WALK="${CMAKE_CURRENT_LIST_DIR}/power/states_walk.py")
# The cartridge's path is a cache entry of a fragment included after this one.
function(power_test_cart)
  target_compile_definitions(test_app_power PRIVATE MARLITH_SMS_TEST_CART="${MARLITH_SMS_TEST_CART}")
endfunction()
cmake_language(DEFER CALL power_test_cart)
add_dependencies(test_app_power marlith z80_test_carts)
set_target_properties(test_app_power PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb)
marlith_gtests(test_app_power TEST_PREFIX power. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 180 LABELS gui
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
