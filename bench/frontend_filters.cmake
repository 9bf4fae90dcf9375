# The screen filter in the view and the scaling scripts; main() is the
# benchmark's own (a QApplication).
if(MARLITH_APP)
  find_package(Qt5 REQUIRED COMPONENTS Test)
  target_link_libraries(bench_frontend_filters PRIVATE app_frontend Qt5::Test)
else()
  set_target_properties(bench_frontend_filters PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
