# `cutmon preview` and `cutmon stats`. Reading output bytes back and drawing
# them needs nothing of the engine; the job view adds the input analysis and
# the run through the library's entry points.
add_library(cutmon_output_view STATIC
  ${CMAKE_CURRENT_LIST_DIR}/cut_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/output_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/svg_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_stats.cpp)

add_library(cutmon_job_view STATIC
  ${CMAKE_CURRENT_LIST_DIR}/input_analysis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stats_command.cpp)
target_link_libraries(cutmon_job_view PUBLIC cutmon_output_view cutmon_job_runner)

target_link_libraries(cutmon PRIVATE cutmon_job_view)
