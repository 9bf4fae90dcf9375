# Surfaces on the view's GPU services; main() is the benchmark's own (a QApplication).
if(MARLITH_APP)
  find_package(Qt5 REQUIRED COMPONENTS Test)
  target_link_libraries(bench_3do_surfaces PRIVATE app_frontend Qt5::Test)
else()
  set_target_properties(bench_3do_surfaces PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
