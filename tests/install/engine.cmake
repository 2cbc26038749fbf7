# Tests of the installation engine; included by this folder's CMakeLists.txt.
add_library(tarnwick_engine_fixture STATIC ${CMAKE_CURRENT_LIST_DIR}/engine_fixture.cpp)
target_include_directories(tarnwick_engine_fixture PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwick_engine_fixture PUBLIC tarnwick::release tarnwick_test_temp_folder PRIVATE ${TARNWICK_ZSTD})
tarnwick_warnings(tarnwick_engine_fixture)

tarnwick_test(install_engine_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/verification_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/download_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/download_stream_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/assembly_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/file_flusher_test.cpp
  DEPS tarnwick::install tarnwick_engine_fixture tarnwick_test_release_builder)

# Its own program: it stands in for the C library's statfs to count calls.
tarnwick_test(install_stored_blocks_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/stored_blocks_test.cpp
  DEPS tarnwick::install tarnwick_engine_fixture)

tarnwick_test(install_engine_service_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_service_test.cpp
  DEPS tarnwick::install tarnwick::api tarnwick_engine_fixture tarnwick_test_release_builder tarnwick_test_service
       tarnwick_test_signing)

add_executable(tarnwick_engine_crash_child ${CMAKE_CURRENT_LIST_DIR}/crash_child.cpp)
target_link_libraries(tarnwick_engine_crash_child PRIVATE tarnwick::install)
tarnwick_warnings(tarnwick_engine_crash_child)

tarnwick_test(install_engine_crash_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crash_test.cpp
  DEPS tarnwick::install tarnwick_engine_fixture)
target_compile_definitions(install_engine_crash_tests
  PRIVATE TARNWICK_CRASH_CHILD="$<TARGET_FILE:tarnwick_engine_crash_child>")
add_dependencies(install_engine_crash_tests tarnwick_engine_crash_child)
