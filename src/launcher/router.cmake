# The command router: the four page commands and their argument reading.
target_sources(tarnwick_launcher PRIVATE ${CMAKE_CURRENT_LIST_DIR}/router.cpp)
