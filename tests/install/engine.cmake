# Tests of the installation engine; included by this folder's CMakeLists.txt.
add_library(tarnwick_engine_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/engine_fixture.cpp)
target_include_directories(tarnwick_engine_fixture PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwick_engine_fixture PUBLIC tarnwick::release tarnwick_test_temp_folder PRIVATE ${TARNWICK_ZSTD})
tarnwick_warnings(tarnwick_engine_fixture)

tarnwick_test(install_engine_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/verification_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/download_test.cpp
  DEPS tarnwick::install tarnwick_engine_fixture)

