tarnwick_fuzz(fuzz_parse_bootstrap SOURCES fuzz_parse_bootstrap.cpp DEPS tarnwick::config)
