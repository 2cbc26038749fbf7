# The stand-in game and update helper, and the tests of the install runs,
# the game start, the window while the game runs and the dispatcher.

# The stand-in game client, named like the real one, in a folder of its own.
# The end-to-end suite and the demo use it too: a file driftmarch-test.txt
# beside the program names its record file and its exit marker.
add_executable(tarnwick_test_game ${CMAKE_CURRENT_LIST_DIR}/programs/test_game_main.cpp)
tarnwick_program_name(tarnwick_test_game Driftmarch)
set_target_properties(tarnwick_test_game PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/launcher/programs/game)
target_link_libraries(tarnwick_test_game PRIVATE nlohmann_json::nlohmann_json)
# Signed and published at test time: no debug information.
target_link_options(tarnwick_test_game PRIVATE -s)
tarnwick_warnings(tarnwick_test_game)

add_executable(tarnwick_test_helper_stand_in ${CMAKE_CURRENT_LIST_DIR}/programs/test_helper_main.cpp)
tarnwick_program_name(tarnwick_test_helper_stand_in TarnwickUpdate)
set_target_properties(tarnwick_test_helper_stand_in PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/launcher/programs/helper)
target_link_libraries(tarnwick_test_helper_stand_in PRIVATE nlohmann_json::nlohmann_json)
target_link_options(tarnwick_test_helper_stand_in PRIVATE -s)
tarnwick_warnings(tarnwick_test_helper_stand_in)

# The game-running check alone, for running it as another user.
add_executable(tarnwick_test_game_check ${CMAKE_CURRENT_LIST_DIR}/programs/game_check_main.cpp)
target_link_libraries(tarnwick_test_game_check PRIVATE tarnwick::launcher)
tarnwick_warnings(tarnwick_test_game_check)

tarnwick_test(launcher_run_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/error_message_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/game_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/perform_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/run_world.cpp
  DEPS tarnwick_test_launcher_world nlohmann_json::nlohmann_json)
target_compile_definitions(launcher_run_tests PRIVATE
  TARNWICK_TEST_GAME="$<TARGET_FILE:tarnwick_test_game>"
  TARNWICK_TEST_HELPER="$<TARGET_FILE:tarnwick_test_helper_stand_in>"
  TARNWICK_TEST_GAME_CHECK="$<TARGET_FILE:tarnwick_test_game_check>"
  TARNWICK_TEST_CHILD="$<TARGET_FILE:platform_test_child>")
add_dependencies(launcher_run_tests tarnwick_test_game tarnwick_test_helper_stand_in tarnwick_test_game_check
                 platform_test_child)
