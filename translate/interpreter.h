// The command interpreter: reads one write command by command, keeps the drawing
// state and attribute tables of the page, hands drawing commands to shape
// recording and echoes the rest. State: state.interp, state.reader, state.output.
#pragma once

#include <cstdint>

#include "common/result_codes.h"

InterpretResult InterpretCommands(const uint8_t* data, int32_t length);
// Reads the carried bytes as the job's final data: the end of the data completes
// a pending number and command. Called at the end of the document; returns like
// InterpretCommands (PageEnd when a page end lies in the carried bytes: call it
// again after the page has been written and the next one begun).
InterpretResult InterpretFinalData();
// 1 when an attribute word differs from the last check, else 0.
int32_t CheckAttributes();
