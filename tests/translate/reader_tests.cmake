# The reader: tokenizer, output writer, interpreter and translation state, with
# the recording stand-ins for the shape operations and the port, and a stand-in
# for the path store's creation.
add_cutmon_test(translate_reader_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/store_stand_in.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tokenizer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/output_writer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/interpreter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/translation_state_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/split_property_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reader_allocation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_ends_test.cpp
  LIBS cutmon_test_recording_shapes cutmon_test_recording_flush cutmon_engine)
