// Where emission's text goes. The page's own writing goes to the staging
// buffer by the output writer's rule (translate/output_writer.h), flushed to
// the port as it fills; a part of a page written on a thread of its own goes
// to a block of that part's, to be sent through the same rule afterwards, in
// the page's order. The formatting code is the same for both, so the two give
// the same text.
#pragma once

#include <cstdint>
#include <cstring>

#include "translate/output_writer.h"

// The staging buffer, by the writer's rule.
struct StagingSink {
    uint8_t* Reserve(int32_t bytes) { return ReserveText(bytes); }
    void Commit(uint8_t* end) { CommitText(end); }
    void Bytes(const uint8_t* bytes, int32_t n) { WriteBytes(bytes, n); }
    void Char(uint8_t c) { WriteChar(c); }
    void Number(int32_t value, int32_t scale) { WriteNumber(value, scale); }
};

// A part's block. When the text does not fit, `full` is set and the rest is
// dropped: the caller writes that part's chains from the first one whose text
// did not fit through the staging buffer instead.
struct PartSink {
    uint8_t* at = nullptr;
    uint8_t* end = nullptr;
    bool full = false;

    uint8_t* Reserve(int32_t bytes) {
        if (end - at >= bytes) return at;
        full = true;
        return nullptr;
    }
    void Commit(uint8_t* next) { at = next; }
    void Bytes(const uint8_t* bytes, int32_t n) {
        if (end - at < n) {
            full = true;
            return;
        }
        std::memcpy(at, bytes, static_cast<size_t>(n));
        at += n;
    }
    void Char(uint8_t c) {
        if (at == end) {
            full = true;
            return;
        }
        *at++ = c;
    }
    void Number(int32_t value, int32_t scale) {
        if (end - at < kNumberChars) {
            full = true;
            return;
        }
        at = PutNumber(at, value, scale);
    }
};
