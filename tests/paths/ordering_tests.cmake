# Bounds, nesting, cutting order and the output walk, on stores filled through
# their own operations.
add_cutmon_test(chain_bounds_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_bounds_test.cpp
  LIBS cutmon_engine)
add_cutmon_test(ordering_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ordering_test.cpp
  LIBS cutmon_engine)
