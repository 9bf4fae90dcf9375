# The view's full-screen presentation and quick screenshots with the real
# window; main() is the benchmark's own (a QApplication).
if(MARLITH_APP)
  target_link_libraries(bench_shell_view PRIVATE app_shell)
else()
  set_target_properties(bench_shell_view PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
