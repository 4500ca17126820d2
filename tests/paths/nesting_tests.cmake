# The nesting index against the literal parent pass.
add_cutmon_test(nesting_index_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/nesting_index_test.cpp
  LIBS cutmon_engine)
