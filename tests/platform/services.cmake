add_executable(platform_test_child ${CMAKE_CURRENT_LIST_DIR}/programs/test_child$<$<PLATFORM_ID:Windows>:_windows>.cpp)
tarnwick_warnings(platform_test_child)

tarnwick_test(platform_services_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/browser_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/code_signature_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/credential_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/process_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/seams_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/trust_decision_test.cpp
  DEPS tarnwick::platform tarnwick::platform_own_process tarnwick::config tarnwick_test_signing tarnwick_test_temp_folder
       $<$<NOT:$<PLATFORM_ID:Windows>>:PkgConfig::LIBSECRET>)
add_dependencies(platform_services_tests platform_test_child)
target_compile_definitions(platform_services_tests PRIVATE
  TARNWICK_TEST_CHILD="$<TARGET_FILE:platform_test_child>")
