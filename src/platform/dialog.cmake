# Services of the update hand-off and the update helper: the error message
# box (GTK 3; the text goes to standard error where no display is
# available) and the own process id that the helper is told.
tarnwick_module(platform_dialog
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/message_box_linux.cpp
  DEPS tarnwick::core
  PRIVATE_DEPS PkgConfig::GTK3)
tarnwick_module(platform_own_process
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/own_process_linux.cpp
  DEPS tarnwick::core)
