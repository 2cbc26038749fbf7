tarnwick_fuzz(fuzz_local_state SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_local_state.cpp DEPS tarnwick::install)
