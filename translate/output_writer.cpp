#include "translate/output_writer.h"

#include <cstring>
#include <functional>
#include <limits>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "monitor/port_output.h"

namespace {

bool WritesToTrailer() {
    const OutputBuffer& o = state.output;
    if (o.phase != OutputPhase::Trailer || o.trailer == nullptr) return false;
    std::less_equal<const uint8_t*> notAfter;
    return notAfter(o.trailer, o.writePos) && notAfter(o.writePos, o.trailer + o.trailerCapacity);
}

// Makes room for `more` bytes after count, keeping one free for the newline.
bool TrailerRoom(int64_t more = 1) {
    OutputBuffer& o = state.output;
    if (o.trailer != nullptr && o.count + more < o.trailerCapacity) return true;
    int64_t capacity =
        o.trailerCapacity == 0 ? kTrailerInitialBytes : 2 * int64_t{o.trailerCapacity};
    while (capacity <= o.count + more) capacity *= 2;
    if (capacity > std::numeric_limits<int32_t>::max()) return false;
    auto* grown = static_cast<uint8_t*>(AllocateMemory(static_cast<size_t>(capacity)));
    if (grown == nullptr) return false;
    if (o.trailer != nullptr && o.count > 0)
        std::memcpy(grown, o.trailer, static_cast<size_t>(o.count));
    FreeMemory(o.trailer);
    o.trailer = grown;
    o.trailerCapacity = static_cast<int32_t>(capacity);
    o.writePos = grown + o.count;
    return true;
}

void WriteDigit(int64_t digit) {
    WriteChar(static_cast<uint8_t>('0' + digit));
}

// The number of characters EchoCommand writes for a command.
int64_t EchoLength(const uint8_t letters[3], const int32_t* params, int32_t count) {
    int64_t n = (letters[1] != 0 ? 2 : 1) + 1;
    for (int32_t i = 0; i < count; ++i) {
        int64_t v = params[i] / 10;
        if (i > 0) ++n;
        if (v < 0) {
            ++n;
            v = -v;
        }
        for (++n; v >= 10; v /= 10) ++n;
    }
    return n;
}

}  // namespace

void WriteChar(uint8_t c) {
    OutputBuffer& o = state.output;
    if (WritesToTrailer()) {
        if (!TrailerRoom()) return;
        *o.writePos++ = c;
        ++o.count;
        return;
    }
    if (o.writePos == nullptr) o.writePos = o.start;
    // Only the Trailer phase can reach a full staging buffer without a flush.
    if (o.count >= kOutputCapacity) return;
    *o.writePos++ = c;
    ++o.count;
    if (o.count >= o.capacity && o.phase != OutputPhase::Trailer) {
        const int32_t sent = FlushOutput(o.start, o.capacity);
        o.count = 0;
        o.writePos = o.start;
        if (sent == 0) o.writeFailed = true;
    }
}

void WriteNumber(int32_t value, int32_t scale) {
    // 64 bits, so that the most negative int32 has a magnitude.
    int64_t v = value;
    if (v < 0) {
        WriteChar('-');
        v = -v;
    }
    int64_t d = 1;
    while (d * 10 <= v) d *= 10;
    if (d < scale) d = scale;
    do {
        WriteDigit(v / d);
        v %= d;
        d /= 10;
    } while (d != 0 && d >= scale);
    if (v == 0) return;
    WriteChar('.');
    while (d > 1) {
        WriteDigit(v / d);
        v %= d;
        d /= 10;
    }
    if (v != 0) WriteDigit(v);
}

bool HoldBackRoom(int64_t bytes) {
    if (!WritesToTrailer()) return true;
    return TrailerRoom(bytes);
}

void EchoCommand(const uint8_t letters[3], const int32_t* params, int32_t count) {
    OutputBuffer& o = state.output;
    // Held back whole or not at all: a cut echo would run into the next text.
    const int64_t length = EchoLength(letters, params, count);
    if (o.phase == OutputPhase::Drawing) {
        uint8_t* const stagingPos = o.writePos != nullptr ? o.writePos : o.start;
        const int32_t stagingCount = o.count;
        o.count = 0;
        if (!TrailerRoom(length)) {
            o.count = stagingCount;
            return;
        }
        o.savedWritePos = stagingPos;
        o.savedCount = stagingCount;
        o.phase = OutputPhase::Trailer;
        o.writePos = o.trailer;
    } else if (!HoldBackRoom(length)) {
        return;
    }
    WriteChar(letters[0]);
    if (letters[1] != 0) WriteChar(letters[1]);
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) WriteChar(',');
        WriteNumber(params[i] / 10, 0);
    }
    WriteChar(' ');
}

void EnterDrawing() {
    OutputBuffer& o = state.output;
    if (o.phase == OutputPhase::Trailer) {
        o.writePos = o.savedWritePos;
        o.count = o.savedCount;
    }
    o.phase = OutputPhase::Drawing;
}

void ReleaseTrailer() {
    OutputBuffer& o = state.output;
    if (o.phase == OutputPhase::Trailer && WritesToTrailer()) {
        o.writePos = o.savedWritePos;
        o.count = o.savedCount;
        o.phase = OutputPhase::Drawing;
    }
    FreeMemory(o.trailer);
    o.trailer = nullptr;
    o.trailerCapacity = 0;
}
