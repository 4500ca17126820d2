# The tables' hash indexes against the search from the start, through the whole
# page cycle with the real store and emission; only the port is recorded.
add_cutmon_test(table_index_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/table_index_test.cpp
  LIBS cutmon_test_recording_flush cutmon_engine)
