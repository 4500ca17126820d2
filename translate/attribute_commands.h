// The attribute commands of the interpreter: pen settings ("!", "*"), line types
// ("L", "B") and the window ("\\" low corner, "Z" high corner), and the check that
// enters them into the attribute words before each drawing command.
// State: state.interp. Used by the interpreter only.
//
// The window and line-type tables are searched through hash indexes by value
// (state.interp.windowIndex and lineTypeIndex, memory from AllocateIndexMemory),
// which give the index of the first equal entry, as the search from the start
// does; that search runs whenever an index cannot get its memory.
#pragma once

#include <cstdint>

#include "common/packed_words.h"

// The most entries a table can hold: its index must fit its bits in the words.
constexpr int32_t kMaxLineTypes = static_cast<int32_t>(kLineValueMask) + 1;
constexpr int32_t kMaxWindows = static_cast<int32_t>(kWindowIndexMask) + 1;

// "!": one parameter sets the "!" values of all 16 pens (bits 16-31), two or more
// those of the current pen (bits 16-23 and 28-31).
void SetPenForce(const int32_t* params, int32_t count);
// "*": bits 8-15, with two parameters also 0-7, with exactly three also 24-27 of
// the current pen.
void SetPenSpeed(const int32_t* params, int32_t count);
// "L": a plain type, kept as its low byte (types of 99 and more, and negative
// ones whose low byte is 99-254, are ignored; after a user-defined type the "B"
// value starts at 0), or type 100 with at least four parameters: a user-defined
// type t = p1 / 10, kept as the low byte of 100 + t when that is 99-254 (else
// ignored), entered in the line-type table. Returns 0, or kNoMemory when the table could
// not grow (the command is dropped).
int32_t SetLineType(const int32_t* params, int32_t count);
// "B" with exactly one parameter: bits 0-23 of lineTypeWord, unless the type is
// user-defined (those bits hold its table index then).
void SetLineValue(const int32_t* params, int32_t count);
// "\\" and "Z" with exactly two parameters: the window's low or high corner.
void SetWindowLow(const int32_t* params, int32_t count);
void SetWindowHigh(const int32_t* params, int32_t count);
// Frees the tables' indexes; called wherever the tables are freed.
void ReleaseTableIndexes();
