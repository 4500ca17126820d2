// The tokenizer: turns the command stream into commands (one or two letters and
// fixed-point parameters), reading first the carried bytes of earlier writes and
// then the current write. State: state.reader, state.interp.params.
#pragma once

#include <cstdint>

// Starts reading one write: the carry first when a command is pending.
void BeginWrite(const uint8_t* data, int32_t length);
// Reads the next complete command into letters and params. Returns the number of
// parameters, or -1 when the data ends before a command is complete.
int32_t ReadCommand(uint8_t letters[3], int32_t* params);
int32_t PeekByte();
int32_t NextByte();
// After ReadCommand returned -1: saves the unfinished command at the start of the carry.
void KeepUnfinished();
// At a page end: saves the rest of the buffer being read at the start of the carry.
void KeepRest();
