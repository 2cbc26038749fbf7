# Basic services that the file helpers, the store and the installation build on.
if(WIN32)
  set(platform_os windows)
  set(platform_base_extra ${CMAKE_CURRENT_LIST_DIR}/windows_detail.cpp)
  set(platform_base_libraries bcrypt ntdll shell32 ole32)
else()
  set(platform_os linux)
  set(platform_base_extra)
  set(platform_base_libraries)
endif()
tarnwick_module(platform_base
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/clock_${platform_os}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_system.cpp
    ${CMAKE_CURRENT_LIST_DIR}/file_system_${platform_os}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/input_file_${platform_os}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/known_folders_${platform_os}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/native_handle_${platform_os}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/new_file_${platform_os}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/open_folder_${platform_os}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/path_text_${platform_os}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/random_${platform_os}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_error.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_error_${platform_os}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/temporary_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/volume_${platform_os}.cpp
    ${platform_base_extra}
  DEPS tarnwick::core
  PRIVATE_DEPS ${platform_base_libraries})
