# The settings dialog joins the settings library (this file is read after
# settings.cmake, which makes the target).
target_sources(app_settings PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qfsettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfsettings.h)
