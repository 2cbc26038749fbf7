# The launcher's outside world for the command layer's tests (test service,
# signed releases, signed launcher folder, wired options), and the tests of
# page requests, view, flows and news.
add_library(tarnwick_test_launcher_world STATIC ${CMAKE_CURRENT_LIST_DIR}/launcher_world.cpp)
target_include_directories(tarnwick_test_launcher_world PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(tarnwick_test_launcher_world
  PUBLIC tarnwick::launcher tarnwick_test_recording_app tarnwick_test_service tarnwick_test_release_builder
         tarnwick_test_signing tarnwick_test_temp_folder
  PRIVATE nlohmann_json::nlohmann_json)
tarnwick_warnings(tarnwick_test_launcher_world)

tarnwick_test(launcher_state_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/action_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/view_test.cpp
  DEPS tarnwick::launcher tarnwick_test_recording_app nlohmann_json::nlohmann_json)

tarnwick_test(launcher_flow_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/flows_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/desktop_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/news_test.cpp
  DEPS tarnwick_test_launcher_world nlohmann_json::nlohmann_json)
# The install engine's crash child leaves what a killed run leaves.
target_compile_definitions(launcher_flow_tests
  PRIVATE TARNWICK_CRASH_CHILD="$<TARGET_FILE:tarnwick_engine_crash_child>")
add_dependencies(launcher_flow_tests tarnwick_engine_crash_child)
