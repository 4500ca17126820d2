# The fake port monitor, an object library any test (also the Windows tests
# under Wine) links in.
add_library(cutmon_test_fake_port OBJECT ${CMAKE_CURRENT_LIST_DIR}/fake_port.cpp)
