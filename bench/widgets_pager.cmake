# The pager on the widget test host; main() is the benchmark's own (a
# QApplication). Run it under tests/support/with-xvfb.
if(MARLITH_APP)
  find_package(Qt5 REQUIRED COMPONENTS Widgets OpenGL)
  target_include_directories(bench_widgets_pager PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(bench_widgets_pager PRIVATE app_widgets Qt5::Widgets Qt5::OpenGL)
else()
  set_target_properties(bench_widgets_pager PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
