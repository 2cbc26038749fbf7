tarnwick_fuzz(fuzz_update_arguments SOURCES fuzz_update_arguments.cpp DEPS tarnwick::update)
