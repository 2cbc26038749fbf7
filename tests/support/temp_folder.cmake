# Unique temporary folders for tests that work on real files.
add_library(tarnwick_test_temp_folder STATIC ${CMAKE_CURRENT_LIST_DIR}/temp_folder.cpp)
target_include_directories(tarnwick_test_temp_folder PUBLIC ${PROJECT_SOURCE_DIR}/tests)
tarnwick_warnings(tarnwick_test_temp_folder)
