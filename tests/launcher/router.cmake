tarnwick_test(tarnwick_router_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/router_test.cpp
  DEPS tarnwick_test_recording_app tarnwick::launcher)
