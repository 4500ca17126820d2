# Every fast stage of a page against its literal scan, on generated pages.
add_cutmon_test(differential_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/differential_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_generator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/store_image.cpp
  STANDINS cutmon_test_recording_flush
  LIBS cutmon_test_translate_page cutmon_engine)
