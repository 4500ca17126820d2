# The search index laid out in parts against the one-part layout, on generated
# pages.
add_cutmon_test(entry_index_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/entry_index_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_generator.cpp
  STANDINS cutmon_test_recording_flush
  LIBS cutmon_engine)
