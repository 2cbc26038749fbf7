# Basic services that the file helpers, the store and the installation build on.
tarnwick_module(platform_base
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/clock_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_system_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_file_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/known_folders_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/new_file_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/open_folder_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/random_linux.cpp
    ${CMAKE_CURRENT_LIST_DIR}/temporary_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/volume_linux.cpp
  DEPS tarnwick::core)
