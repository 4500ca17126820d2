// The tokenizer: turns the command stream into commands (one or two letters and
// fixed-point parameters), reading first the carried bytes of earlier writes and
// then the current write. State: state.reader; the parameters go to the array the
// caller passes (the interpreter passes state.reader.params).
//
// Fixed point: a parameter is its number times 10, rounded to the nearest tenth
// (halves up); the angle parameters of "W" (index 4 on) and ")" (index 5 on) are
// times 100. Numbers beyond the int32 range saturate at it.
//
// A command is complete only once the byte after it has been seen, so a write that
// ends inside a command (or after a separator of its parameter list) leaves the
// command unfinished: KeepUnfinished records where it stopped and the next write
// goes on reading it from there: a command spanning many writes costs each of
// them its own bytes and a few more, never the bytes of the earlier ones again. At
// the end of a job, BeginFinalData reads what is carried on its own, and there the
// end of the data completes a number and a command.
//
// A command that lies wholly in the buffer being read, with the byte that completes
// it, is scanned in place; only a command that meets the end of a buffer is read
// byte by byte (PeekByte, NextByte), which joins the carry to the write, meets the
// end-of-carry stop and completes numbers at the end of the final data. Both
// readings deliver the same commands.
#pragma once

#include <cstdint>

// A command never holds more than this many parameters: the values after the
// 2000th form a further command with the same letters, so that every value keeps
// its tenths and has a slot.
constexpr int32_t kMaxParamsPerCommand = 2000;

// Starts reading one write: the carry first when a command is pending (then the
// write's bytes), else the write alone. Leaves stopAtJoin as it is.
void BeginWrite(const uint8_t* data, int32_t length);
// Starts reading the carried bytes alone as the job's final data. Returns false
// when nothing is carried (then there is nothing to read).
bool BeginFinalData();
// Reads the next complete command into letters and params. Returns the number of
// parameters (0 to 2000) and clears pendingStart; returns -1 when the data ends
// before a command is complete (including when no command was started). Numbers
// met before any letter has ever been read are read and skipped. A command that
// KeepUnfinished kept goes on with the parameters it already put in params: the
// caller passes the same array, untouched, until that command is delivered.
int32_t ReadCommand(uint8_t letters[3], int32_t* params);
// The next byte without consuming it, or -1 at the end of the data. Both join the
// carried bytes to the write behind them; the end-of-carry stop, when set, is met
// at that join once and ends the data of this call.
int32_t PeekByte();
// The next byte, consumed, or -1 at the end of the data.
int32_t NextByte();
// After ReadCommand returned -1 with a command under way: keeps it for the next
// write (BeginWrite) or the final data (BeginFinalData), which go on with it
// where its data ended. Its letters and the number of its complete parameters
// are recorded in state.reader.unfinished, those parameters stay in the caller's
// array, and the carry holds only the text of the number under way, cut to the
// digits that can still change its value or rounding (at most 31 bytes):
// pendingStart = that text (the carry, or SavedBytes() when empty),
// pendingLength = its length. With no command under way, keeps nothing. Returns
// 0, or kNoMemory when the carry could not be obtained for the text: the command is
// dropped then (pendingStart null).
int32_t KeepUnfinished();
// At a page end: keeps the rest of the data of this call in the carry and sets
// pendingLength to its number. When the reader is still in carried bytes with a
// write behind them that was not read yet (no end-of-carry stop), that write's
// bytes are kept too, after the carried rest. A rest that lies in the carry
// already stays where it is, so a write's bytes are copied once however many
// page ends follow in them. Returns where the kept bytes begin, for the caller
// to point pendingStart or pageCarry at: inside the carry, or SavedBytes() when
// nothing is kept (pendingLength 0, also when the carry could not grow).
const uint8_t* KeepRest();
// The start of the carry, or a shared empty area when no carry is held.
const uint8_t* SavedBytes();
// Makes sure the carry is held (64 KiB). Returns false when it cannot be obtained.
bool HoldCarry();
// Frees the carry when it holds nothing that the next page could read.
void ReleaseCarryIfUnused();
