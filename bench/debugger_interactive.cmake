# Needs the debugger library (built with the application) and a QApplication.
if(MARLITH_APP)
  target_link_libraries(bench_debugger_interactive PRIVATE app_debugger)
else()
  set_target_properties(bench_debugger_interactive PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
