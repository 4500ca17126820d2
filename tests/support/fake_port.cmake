# The fake port monitor, an object library any test (also the Windows tests
# under Wine, whose build has no tests/support folder) links in. It reads the
# tick count and sets the last-error code through the platform seam.
add_library(cutmon_test_fake_port OBJECT ${CMAKE_CURRENT_LIST_DIR}/fake_port.cpp)
target_link_libraries(cutmon_test_fake_port PUBLIC cutmon_platform)
cutmon_target_options(cutmon_test_fake_port)
