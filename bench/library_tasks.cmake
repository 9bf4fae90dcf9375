# Needs the library (built with the application); main() is the benchmark's
# own (a QCoreApplication for the task's signals).
if(MARLITH_APP)
  target_link_libraries(bench_library_tasks PRIVATE app_library)
else()
  set_target_properties(bench_library_tasks PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
