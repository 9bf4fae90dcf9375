# The settings dialog, its page list and the binding capture dialog join the
# settings library (this file is read after settings.cmake, which makes the
# target). The controller pictures are built in; SVG pictures need Qt's SVG
# icon engine plugin at run time (libqt5svg5).
target_sources(app_settings PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/qfconfiginputdialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfconfiginputdialog.h
  ${CMAKE_CURRENT_LIST_DIR}/qfsettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qfsettings.h
  ${CMAKE_CURRENT_LIST_DIR}/toolscontaner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolscontaner.h
  ${CMAKE_CURRENT_LIST_DIR}/res/settings_pictures.qrc)
set_target_properties(app_settings PROPERTIES AUTORCC ON)
target_link_libraries(app_settings PUBLIC app_skin)
