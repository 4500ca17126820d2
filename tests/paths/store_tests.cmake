# The segment and chain store and chain joining, driven through the store's own
# operations (no shape recording, no interpreter).
add_cutmon_test(store_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/store_fixture.h
    ${CMAKE_CURRENT_LIST_DIR}/store_invariants.h
    ${CMAKE_CURRENT_LIST_DIR}/path_store_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_joining_test.cpp
  LIBS cutmon_engine)
