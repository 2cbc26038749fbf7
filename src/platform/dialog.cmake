# Services of the update hand-off and the update helper: the error message
# box (Linux: GTK 3; the text goes to standard error where no display is
# available) and the own process id that the helper is told.
if(WIN32)
  set(platform_dialog_libraries user32)
  set(platform_own_process_libraries shell32)
else()
  set(platform_dialog_libraries PkgConfig::GTK3)
  set(platform_own_process_libraries)
endif()
tarnwick_module(platform_dialog
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/message_box_${platform_os}.cpp
  DEPS tarnwick::core
  PRIVATE_DEPS ${platform_dialog_libraries})
tarnwick_module(platform_own_process
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/own_process_${platform_os}.cpp
  DEPS tarnwick::core
  PRIVATE_DEPS ${platform_own_process_libraries})
