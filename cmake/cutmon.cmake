# add_cutmon_test(NAME SOURCES src... [LIBS lib...])
# Registers a GoogleTest program with ctest. Stand-in objects named in SOURCES
# come before the engine archive, so they replace the engine's own definitions.
function(add_cutmon_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
