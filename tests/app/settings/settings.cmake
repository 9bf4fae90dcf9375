# Settings pages, input codes and bindings: one widget program whose main
# selects the offscreen platform.
if(NOT MARLITH_APP)
  return() # the libraries are built with the application folder
endif()
find_package(Qt5 REQUIRED COMPONENTS Gui Widgets Test)
file(GLOB settings_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/settings_*.cpp)
add_executable(test_app_settings ${settings_test_srcs})
target_include_directories(test_app_settings PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(test_app_settings PRIVATE
  MARLITH_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  SETTINGS_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden")
target_link_libraries(test_app_settings PRIVATE app_settings app_input_codes Qt5::Widgets Qt5::Test
  GTest::gtest GTest::gmock)
marlith_gtests(test_app_settings TEST_PREFIX settings. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")

# Raw input: the poller over scripted kits and a scripted /dev/input, plus
# the probe that prints the signals of the real devices.
file(GLOB rawinput_test_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/rawinput_*.cpp)
add_executable(test_app_rawinput ${rawinput_test_srcs})
target_include_directories(test_app_rawinput PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(test_app_rawinput PRIVATE app_raw_input Qt5::Test GTest::gtest GTest::gmock)
marlith_gtests(test_app_rawinput TEST_PREFIX settings. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
add_executable(rawinput_probe ${CMAKE_CURRENT_LIST_DIR}/probe/rawinput_probe.cpp)
target_link_libraries(rawinput_probe PRIVATE app_raw_input)

# Key numbers from a real X server: each test program run starts its own
# Xvfb through tests/support/with-xvfb.
add_executable(test_app_settings_x11 ${CMAKE_CURRENT_LIST_DIR}/x11/host_key_code_x11_test.cpp)
target_include_directories(test_app_settings_x11 PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
target_link_libraries(test_app_settings_x11 PRIVATE app_input_codes Qt5::Widgets Qt5::Test GTest::gtest)
set_target_properties(test_app_settings_x11 PROPERTIES
  CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/support/with-xvfb)
marlith_gtests(test_app_settings_x11 TEST_PREFIX settings. DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 LABELS gui
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
