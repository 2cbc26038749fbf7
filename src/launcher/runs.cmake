# Install, repair and update runs, the game start, the window while the game
# runs, and the dispatcher of `perform`.
target_sources(tarnwick_launcher PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/game_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/game_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/install_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/perform.cpp)
