# Tests of `cutmon translate` and the job runner.
add_cutmon_test(translate_command_test
  SOURCES translate_command_test.cpp ${PROJECT_SOURCE_DIR}/tools/translate_command.cpp
  LIBS cutmon_job_runner)
