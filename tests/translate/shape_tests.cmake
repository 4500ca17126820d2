# Shape recording into the real store (no interpreter).
add_cutmon_test(shape_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/shape_recording_test.cpp
  LIBS cutmon_engine)

# Command text through the interpreter into the store; FlushOutput recorded.
add_cutmon_test(interpreter_store_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/interpreter_store_test.cpp
  LIBS cutmon_test_recording_flush cutmon_engine)
