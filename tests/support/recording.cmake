# Recording stand-ins, each its own object library so that a test links exactly
# the group it replaces in front of cutmon_engine.
add_library(cutmon_test_recording_shapes OBJECT ${CMAKE_CURRENT_LIST_DIR}/recording_shapes.cpp)
add_library(cutmon_test_recording_flush OBJECT ${CMAKE_CURRENT_LIST_DIR}/recording_flush.cpp)
