// The command interpreter: reads one write command by command, keeps the drawing
// state and attribute tables of the page, hands drawing commands to shape
// recording and echoes the rest. State: state.interp, state.reader, state.output.
#pragma once

#include <cstdint>

#include "common/result_codes.h"

// Reads one write. Returns DataUsed when every byte was read (an unfinished
// command waits in the carry); StoreRefused when the store refused a shape, or a
// table or the carry could not grow: the command in hand is dropped or complete,
// the rest of the write is not read and nothing is carried; WriteDeferred at "TT"
// with parameter 1 (the rest of the data is read ahead of the next write); PageEnd
// at "TT" with parameter 0: the rest waits behind the end-of-carry stop, and a
// call with the same write after the next page's InitTranslation reads only that
// rest. Both page-end forms write "TT0," first. The end-of-carry stop is cleared
// whenever a call returns anything but PageEnd.
InterpretResult InterpretCommands(const uint8_t* data, int32_t length);
// Reads the carried bytes as the job's final data: the end of the data completes
// a pending number and command. Called at the end of the document. A "TT" with
// parameter 1 among them does not stop it. Returns DataUsed when the carry is
// used up (at once when nothing is carried), StoreRefused as above, or PageEnd at
// a "TT" with parameter 0: call it again after the page has been written and the
// next one begun.
InterpretResult InterpretFinalData();
// At every drawing command: ends held-back text (EnterDrawing), enters a changed
// window into the window table and windowWord, and compares the three attribute
// words with the last check. Returns 1 when a word differs (the last words are
// updated), 0 when none does, or kNoMemory when the window table could not grow (the
// window stays pending for the next drawing command).
int32_t CheckAttributes();
