# Needs the library and the shell's skin (built with the application);
# main() is the benchmark's own (an offscreen QApplication for the widgets).
if(MARLITH_APP)
  target_link_libraries(bench_library_tree PRIVATE app_library app_shell)
else()
  set_target_properties(bench_library_tree PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
