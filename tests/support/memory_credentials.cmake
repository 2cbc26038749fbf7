# A credential store in memory, for tests that are not about the keyring.
add_library(tarnwick_test_memory_credentials STATIC ${CMAKE_CURRENT_LIST_DIR}/memory_credentials.cpp)
target_include_directories(tarnwick_test_memory_credentials PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwick_test_memory_credentials PUBLIC tarnwick::platform)
tarnwick_warnings(tarnwick_test_memory_credentials)
