// The output writer: translated text into the 1024-byte staging buffer, flushed
// to the port whenever it fills, and the phase of the page that decides where
// echoed commands go. State: state.output.
//
// Phases: Prologue (no drawing yet: echoes go to the staging buffer), Drawing (the
// last command that touched the phase drew), Trailer (echoes after drawing are
// held back in the trailer, which is never flushed here: emission writes it after
// the page's drawing, or the next drawing command drops it).
#pragma once

#include <cstdint>

#include "common/monitor_state.h"

// The trailer's first size; it grows so that held-back text is never cut and one
// byte stays free after it for the newline that emission adds.
constexpr int32_t kTrailerInitialBytes = 256;

// Appends one character at writePos. Outside the Trailer phase a buffer that
// reaches capacity is flushed whole (FlushOutput(start, capacity)) and emptied,
// whether or not the flush succeeded; a failed flush sets writeFailed. In the
// Trailer phase the character goes into the trailer (grown as needed; when it
// cannot grow the character is dropped), or, when writePos has been taken back
// into the staging buffer, there without a flush.
inline void WriteChar(uint8_t c);
// Appends value as decimal text. scale 0: a plain integer; 10: value in tenths;
// 100: value in hundredths. A fraction is written only when it is not zero, and
// without its last digit when that is 0 ("12.3" for 1230 at scale 100). Covers
// the whole int32 range.
void WriteNumber(int32_t value, int32_t scale);
// In the Trailer phase, makes room in the trailer for `bytes` more characters (and
// the newline's byte after them); in any other phase there is nothing to do.
// False when the trailer cannot grow: the caller leaves its text out whole.
bool HoldBackRoom(int64_t bytes);
// Writes a command back: its letters, the integer part of each parameter
// (params[i] / 10, toward zero) with "," between them, then a space. In the
// Drawing phase this begins the Trailer phase (the staging position is saved in
// savedWritePos/savedCount). A held-back echo is written whole or not at all:
// when the trailer cannot hold it, it is dropped.
void EchoCommand(const uint8_t letters[3], const int32_t* params, int32_t count);
// At every drawing command: drops held-back text (the staging buffer resumes at
// the saved position) and sets the phase to Drawing.
void EnterDrawing();
// Frees the trailer; called when a page's translation state is released.
void ReleaseTrailer();

// ---- The one-character fast path -------------------------------------------

// WriteChar's whole rule, for the characters the fast path leaves to it.
void WriteCharByRule(uint8_t c);

// How many characters can be appended at writePos right now with no flush, no
// growth and nothing dropped; 0 sends the next one through WriteCharByRule.
inline int32_t PlainRoom() {
    const OutputBuffer& o = state.output;
    if (o.count < 0) return 0;
    if (o.phase != OutputPhase::Trailer) {
        // The flush happens at the character that makes count reach capacity.
        const int32_t limit = o.capacity < kOutputCapacity ? o.capacity : kOutputCapacity;
        const int64_t room = int64_t{limit} - 1 - o.count;
        if (room <= 0 || o.writePos != o.start + o.count) return 0;
        return static_cast<int32_t>(room);
    }
    // One byte always stays free after the held-back text for the newline.
    const int64_t room = int64_t{o.trailerCapacity} - 1 - o.count;
    if (o.trailer == nullptr || room <= 0 || o.writePos != o.trailer + o.count) return 0;
    return static_cast<int32_t>(room);
}

inline void WriteChar(uint8_t c) {
    OutputBuffer& o = state.output;
    if (PlainRoom() > 0) {
        *o.writePos++ = c;
        ++o.count;
        return;
    }
    WriteCharByRule(c);
}
