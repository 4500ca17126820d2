# TranslatePage: command text in, the port's bytes out. Tests link it with the
# recording FlushOutput in front of the engine:
#   LIBS cutmon_test_translate_page cutmon_test_recording_flush cutmon_engine
add_library(cutmon_test_translate_page OBJECT ${CMAKE_CURRENT_LIST_DIR}/translate_page.cpp)
