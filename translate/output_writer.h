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
#include <cstring>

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

// ---- Text put down in pieces -----------------------------------------------
//
// Emission writes each piece of a line (a point and the characters around
// it) at once: when the buffer has room for the longest text the piece can
// be, it is formatted straight at writePos and taken with one count; else it
// is formatted aside and appended by the rule, character by character as far
// as a flush or the trailer asks. Either way the port sees exactly what
// WriteChar would have given it, at the same flush boundaries.

// The most characters PutNumber writes for scale 0, 10 or 100: a sign, ten
// digits and the point ("-214748364.8" at scale 10 is 12).
constexpr int32_t kMaxNumberChars = 12;
// More than PutNumber ever writes at any scale: a sign, a point and the
// digits, at most eleven and one more for scales other than 0, 10 and 100.
constexpr int32_t kNumberChars = 24;

// writePos when `bytes` characters can go there with no flush, no growth and
// nothing dropped; else null.
inline uint8_t* ReserveText(int32_t bytes) {
    return PlainRoom() >= bytes ? state.output.writePos : nullptr;
}
// Takes the characters put from writePos up to end, no more than the last
// ReserveText allowed.
inline void CommitText(uint8_t* end) {
    OutputBuffer& o = state.output;
    o.count += static_cast<int32_t>(end - o.writePos);
    o.writePos = end;
}
// Appends n characters exactly as n calls of WriteChar would.
void WriteBytes(const uint8_t* bytes, int32_t n);

// The text WriteNumber writes, put at out; returns its end.
uint8_t* PutNumber(uint8_t* out, int32_t value, int32_t scale);

// "00" to "99": two digits per division.
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of v from out on (the first never 0, but for v = 0);
// returns their end.
uint8_t* PutLongDigits(uint8_t* out, uint32_t v);
inline uint8_t* PutDigits(uint8_t* out, uint32_t v) {
    if (v < 10) {
        out[0] = static_cast<uint8_t>('0' + v);
        return out + 1;
    }
    if (v < 100) {
        std::memcpy(out, kDigitPairs + 2 * v, 2);
        return out + 2;
    }
    if (v < 1000) {
        out[0] = static_cast<uint8_t>('0' + v / 100);
        std::memcpy(out + 1, kDigitPairs + 2 * (v % 100), 2);
        return out + 3;
    }
    if (v < 10000) {
        std::memcpy(out, kDigitPairs + 2 * (v / 100), 2);
        std::memcpy(out + 2, kDigitPairs + 2 * (v % 100), 2);
        return out + 4;
    }
    if (v < 100000) {
        out[0] = static_cast<uint8_t>('0' + v / 10000);
        std::memcpy(out + 1, kDigitPairs + 2 * (v / 100 % 100), 2);
        std::memcpy(out + 3, kDigitPairs + 2 * (v % 100), 2);
        return out + 5;
    }
    if (v < 1000000) {
        std::memcpy(out, kDigitPairs + 2 * (v / 10000), 2);
        std::memcpy(out + 2, kDigitPairs + 2 * (v / 100 % 100), 2);
        std::memcpy(out + 4, kDigitPairs + 2 * (v % 100), 2);
        return out + 6;
    }
    return PutLongDigits(out, v);
}

// WriteNumber(value, 10)'s text, put at out; returns its end.
inline uint8_t* PutTenths(uint8_t* out, int32_t value) {
    // Unsigned, so that the most negative int32 has a magnitude.
    uint32_t v = static_cast<uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        v = 0u - v;
    }
    out = PutDigits(out, v / 10);
    const uint32_t tenth = v % 10;
    if (tenth != 0) {
        out[0] = '.';
        out[1] = static_cast<uint8_t>('0' + tenth);
        out += 2;
    }
    return out;
}
