# Page requests, the view and its events, the account and update-check
# flows, the recorded game process and the news command.
target_sources(tarnwick_launcher PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/action.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/game_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/news.cpp)
