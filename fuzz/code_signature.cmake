tarnwick_fuzz(fuzz_code_signature SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_code_signature.cpp DEPS tarnwick::config)
