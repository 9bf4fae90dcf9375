# Needs the library (built with the application); main() is the benchmark's
# own (a QApplication, offscreen, for the tree widget).
if(MARLITH_APP)
  target_link_libraries(bench_library_states PRIVATE app_library app_shell)
else()
  set_target_properties(bench_library_states PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
