# The raw input poller and its kits, from the application folder.
if(MARLITH_APP)
  target_link_libraries(bench_settings_rawinput PRIVATE app_raw_input)
else()
  set_target_properties(bench_settings_rawinput PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
