# The HTTPS test service (game service and download service on loopback)
# with its test certificate authority.
add_library(tarnwick_test_service STATIC
  ${CMAKE_CURRENT_LIST_DIR}/test_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_tls.cpp)
target_include_directories(tarnwick_test_service PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwick_test_service
  PUBLIC Threads::Threads
  PRIVATE PkgConfig::HTTPLIB OpenSSL::SSL OpenSSL::Crypto nlohmann_json::nlohmann_json)
target_compile_definitions(tarnwick_test_service PRIVATE CPPHTTPLIB_OPENSSL_SUPPORT)
tarnwick_warnings(tarnwick_test_service)
