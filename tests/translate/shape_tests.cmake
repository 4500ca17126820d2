# Shape recording into the real store (no interpreter).
add_cutmon_test(shape_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/shape_recording_test.cpp
  LIBS cutmon_engine)

