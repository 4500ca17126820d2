# Arbitrary jobs through the whole page cycle with the real store, ordering and
# emission; only the port is recorded.
add_cutmon_test(random_jobs_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/random_jobs_test.cpp
  LIBS cutmon_test_recording_flush cutmon_engine)
