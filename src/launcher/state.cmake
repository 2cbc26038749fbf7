# Page requests, the view and its events, loading the state, the account
# refresh, the status and update checks, the recorded game process and the
# news command.
target_sources(tarnwick_launcher PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/action.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_launcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/refresh_account.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/game_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/news.cpp)
