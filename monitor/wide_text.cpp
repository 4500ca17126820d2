/*
 * Compares, measures, copies and joins zero-terminated UTF-16 text in buffers the caller owns. A
 * builder starts with StartWide; once a piece fails to fit, later pieces are refused too, so the
 * text never has a gap.
 */
#include "monitor/wide_text.h"

namespace {
WideChar FoldAscii(WideChar c) {
    return (c >= 'a' && c <= 'z') ? WideChar(c - 'a' + 'A') : c;
}
}  // namespace

size_t WideLength(const WideChar* s) {
    if (s == nullptr) return 0;
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

bool WideEqualsNoCase(const WideChar* a, const WideChar* b) {
    if (a == nullptr || b == nullptr) return false;
    for (;; ++a, ++b) {
        if (FoldAscii(*a) != FoldAscii(*b)) return false;
        // Reached only when both units match, so a zero here ends both strings; a shorter string
        // already differed at its terminator.
        if (*a == 0) return true;
    }
}

bool WideStartsWith(const WideChar* s, const char* prefix) {
    if (s == nullptr) return false;
    for (; *prefix != 0; ++s, ++prefix) {
        // Also stops at the end of `s`, whose zero cannot equal a prefix character.
        if (*s != WideChar(static_cast<unsigned char>(*prefix))) return false;
    }
    return true;
}

void CopyWideCut(WideChar* target, int32_t units, const WideChar* source) {
    int32_t n = 0;
    if (source != nullptr) {
        while (n < units - 1 && source[n] != 0) {
            target[n] = source[n];
            ++n;
        }
    }
    target[n] = 0;
}

WideBuilder StartWide(WideChar* text, int32_t units) {
    WideBuilder b{text, units};
    text[0] = 0;
    return b;
}

void AppendWideUnit(WideBuilder& b, WideChar unit) {
    if (b.overflowed || b.length + 1 >= b.units) {
        b.overflowed = true;
        return;
    }
    b.text[b.length++] = unit;
    b.text[b.length] = 0;
}

void AppendWide(WideBuilder& b, const WideChar* piece) {
    size_t n = WideLength(piece);
    // The room left includes the terminator: with 8 units and 5 used, 2 more fit but 3 do not.
    if (b.overflowed || n >= static_cast<size_t>(b.units - b.length)) {
        b.overflowed = true;
        return;
    }
    for (size_t i = 0; i < n; ++i) b.text[b.length++] = piece[i];
    b.text[b.length] = 0;
}
