# Fuzz target of the service client's reply reading.
tarnwick_fuzz(fuzz_service_replies SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_service_replies.cpp DEPS tarnwick::api)
