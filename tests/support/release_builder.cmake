# Signed releases made at test time (keys, envelopes, manifests, blocks).
# Included from tests/support and, for benchmark-only builds, from bench/.
add_library(tarnwick_test_release_builder STATIC ${CMAKE_CURRENT_LIST_DIR}/release_builder.cpp)
target_include_directories(tarnwick_test_release_builder PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwick_test_release_builder
  PUBLIC tarnwick::release
  PRIVATE PkgConfig::SODIUM ${TARNWICK_ZSTD} nlohmann_json::nlohmann_json)
tarnwick_warnings(tarnwick_test_release_builder)
