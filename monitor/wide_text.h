// Small operations on UTF-16 text: the names, paths and messages of the
// monitor. Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/text.h"

// A UTF-16 literal of the platform's own character type.
#ifdef _WIN32
#define WIDE(s) L##s
#else
#define WIDE(s) u##s
#endif

// Units before the terminator; 0 for null.
size_t WideLength(const WideChar* s);

// Whole-string equality with the letters A-Z and a-z taken as equal; every
// other unit must match exactly. Null equals nothing.
bool WideEqualsNoCase(const WideChar* a, const WideChar* b);

// True when `s` begins with the ASCII `prefix`, compared exactly.
bool WideStartsWith(const WideChar* s, const char* prefix);

// Copies `source` (null counts as empty) into `target` of `units` units
// (units >= 1), cut at units - 1 units, always terminated.
void CopyWideCut(WideChar* target, int32_t units, const WideChar* source);

// Text built piece by piece into a fixed buffer. A piece that does not fit is
// not written and marks the text as overflowed; the text is always terminated.
struct WideBuilder {
    WideChar* text;
    int32_t units;  // capacity, terminator included
    int32_t length = 0;
    bool overflowed = false;
};
WideBuilder StartWide(WideChar* text, int32_t units);
void AppendWide(WideBuilder& b, const WideChar* piece);
void AppendWideUnit(WideBuilder& b, WideChar unit);
