#include "translate/output_writer.h"

#include <cstring>
#include <functional>
#include <limits>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "monitor/flush_output.h"

namespace {

// The text WriteNumber writes for value and scale, put at out; returns its length.
int32_t FormatNumber(int32_t value, int32_t scale, uint8_t* out);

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

// The general digit-by-divisor form, for scales other than 0, 10 and 100.
int32_t FormatByDivisors(int64_t v, int32_t scale, uint8_t* out) {
    int32_t n = 0;
    int64_t d = 1;
    while (d * 10 <= v) d *= 10;
    if (d < scale) d = scale;
    do {
        out[n++] = static_cast<uint8_t>('0' + v / d);
        v %= d;
        d /= 10;
    } while (d != 0 && d >= scale);
    if (v == 0) return n;
    out[n++] = '.';
    while (d > 1) {
        out[n++] = static_cast<uint8_t>('0' + v / d);
        v %= d;
        d /= 10;
    }
    if (v != 0) out[n++] = static_cast<uint8_t>('0' + v);
    return n;
}

int32_t DigitCount(uint32_t v) {
    int32_t n = 1;
    for (uint64_t bound = 10; n < 10 && v >= bound; bound *= 10) ++n;
    return n;
}

// The decimal digits of v, the first one never 0 (but for v = 0 itself).
int32_t FormatDigits(uint32_t v, uint8_t* out) {
    const int32_t n = DigitCount(v);
    uint8_t* p = out + n;
    while (v >= 100) {
        const uint32_t pair = (v % 100) * 2;
        v /= 100;
        *--p = static_cast<uint8_t>(kDigitPairs[pair + 1]);
        *--p = static_cast<uint8_t>(kDigitPairs[pair]);
    }
    if (v >= 10) {
        *--p = static_cast<uint8_t>(kDigitPairs[v * 2 + 1]);
        *--p = static_cast<uint8_t>(kDigitPairs[v * 2]);
    } else {
        *--p = static_cast<uint8_t>('0' + v);
    }
    return n;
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

// The text of an echo, at most 3 + count * (kNumberChars + 1) characters.
int32_t FormatEcho(const uint8_t letters[3], const int32_t* params, int32_t count, uint8_t* out) {
    int32_t n = 0;
    out[n++] = letters[0];
    if (letters[1] != 0) out[n++] = letters[1];
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) out[n++] = ',';
        n += FormatNumber(params[i] / 10, 0, out + n);
    }
    out[n++] = ' ';
    return n;
}

// The text of an echo too long for the room at writePos, gathered in pieces,
// each appended at once.
[[gnu::noinline]] void WriteEchoInPieces(const uint8_t letters[3], const int32_t* params,
                                         int32_t count) {
    uint8_t text[256];
    int32_t n = 0;
    text[n++] = letters[0];
    if (letters[1] != 0) text[n++] = letters[1];
    for (int32_t i = 0; i < count; ++i) {
        // Room for ",", the number and the closing space.
        if (n + 1 + kNumberChars + 1 > static_cast<int32_t>(sizeof text)) {
            WriteBytes(text, n);
            n = 0;
        }
        if (i > 0) text[n++] = ',';
        n += FormatNumber(params[i] / 10, 0, text + n);
    }
    text[n++] = ' ';
    WriteBytes(text, n);
}

}  // namespace

void WriteCharByRule(uint8_t c) {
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

// Runs that need no flush and no growth are copied at once.
void WriteBytes(const uint8_t* bytes, int32_t n) {
    OutputBuffer& o = state.output;
    while (n > 0) {
        const int32_t room = PlainRoom();
        if (room == 0) {
            WriteCharByRule(*bytes++);
            --n;
            continue;
        }
        const int32_t k = room < n ? room : n;
        if (k <= 16) {
            // Most runs are a number or two: shorter than a library call.
            for (int32_t i = 0; i < k; ++i) o.writePos[i] = bytes[i];
        } else {
            std::memcpy(o.writePos, bytes, static_cast<size_t>(k));
        }
        o.writePos += k;
        o.count += k;
        bytes += k;
        n -= k;
    }
}

namespace {

int32_t FormatNumber(int32_t value, int32_t scale, uint8_t* out) {
    // 64 bits, so that the most negative int32 has a magnitude.
    int64_t v = value;
    int32_t n = 0;
    if (v < 0) {
        out[n++] = '-';
        v = -v;
    }
    if (scale != 0 && scale != 10 && scale != 100) return n + FormatByDivisors(v, scale, out + n);
    if (scale == 0) return n + FormatDigits(static_cast<uint32_t>(v), out + n);
    n += FormatDigits(static_cast<uint32_t>(v / scale), out + n);
    const int64_t fraction = v % scale;
    if (fraction == 0) return n;
    out[n++] = '.';
    if (scale == 10) {
        out[n++] = static_cast<uint8_t>('0' + fraction);
        return n;
    }
    // A last fraction digit 0 is left out.
    out[n++] = static_cast<uint8_t>('0' + fraction / 10);
    if (fraction % 10 != 0) out[n++] = static_cast<uint8_t>('0' + fraction % 10);
    return n;
}

}  // namespace

uint8_t* PutLongDigits(uint8_t* out, uint32_t v) {
    return out + FormatDigits(v, out);
}

uint8_t* PutNumber(uint8_t* out, int32_t value, int32_t scale) {
    return out + FormatNumber(value, scale, out);
}

void WriteNumber(int32_t value, int32_t scale) {
    OutputBuffer& o = state.output;
    if (PlainRoom() >= kNumberChars) {
        const int32_t n = FormatNumber(value, scale, o.writePos);
        o.writePos += n;
        o.count += n;
        return;
    }
    uint8_t text[kNumberChars];
    WriteBytes(text, FormatNumber(value, scale, text));
}

bool HoldBackRoom(int64_t bytes) {
    if (!WritesToTrailer()) return true;
    return TrailerRoom(bytes);
}

void EchoCommand(const uint8_t letters[3], const int32_t* params, int32_t count) {
    OutputBuffer& o = state.output;
    // Held back whole or not at all: a cut echo would run into the next text.
    if (o.phase == OutputPhase::Drawing) {
        const int64_t length = EchoLength(letters, params, count);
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
    } else if (WritesToTrailer() && !TrailerRoom(EchoLength(letters, params, count))) {
        return;
    }
    // Formatted straight into the buffer when it has room for the longest text
    // these parameters can give.
    if (PlainRoom() >= 3 + int64_t{count} * (kNumberChars + 1)) {
        uint8_t* const text = o.writePos;
        const int32_t n = FormatEcho(letters, params, count, text);
        o.writePos += n;
        o.count += n;
        return;
    }
    WriteEchoInPieces(letters, params, count);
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
