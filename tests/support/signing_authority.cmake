# A certificate authority made at test time that signs program files.
add_library(tarnwick_test_signing STATIC ${CMAKE_CURRENT_LIST_DIR}/signing_authority.cpp)
target_include_directories(tarnwick_test_signing PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwick_test_signing PUBLIC OpenSSL::Crypto)
tarnwick_warnings(tarnwick_test_signing)
