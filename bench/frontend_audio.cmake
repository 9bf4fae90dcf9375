# The view and its OpenAL output; main() is the benchmark's own (a QApplication).
if(MARLITH_APP)
  target_link_libraries(bench_frontend_audio PRIVATE app_frontend)
else()
  set_target_properties(bench_frontend_audio PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
