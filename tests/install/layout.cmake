tarnwick_test(install_layout_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp ${CMAKE_CURRENT_LIST_DIR}/active_test.cpp
  DEPS tarnwick::install tarnwick_test_temp_folder)
