tarnwick_test(platform_base_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/base_services_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/system_error_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/uuid_test.cpp
  DEPS tarnwick::platform_base tarnwick_test_temp_folder)
