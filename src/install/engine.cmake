# The installation engine: verification, block download, version assembly.
# Included by this folder's CMakeLists.txt after the install module exists.
target_sources(tarnwick_install PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/assembly.cpp
  ${CMAKE_CURRENT_LIST_DIR}/download.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_flusher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ordered_work.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plan_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/planning.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stop_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/verification.cpp)
target_link_libraries(tarnwick_install
  PUBLIC tarnwick::release tarnwick::config tarnwick::store tarnwick::files tarnwick::platform_base
         tarnwick::platform Threads::Threads
  PRIVATE OpenSSL::Crypto)
