#include "translate/tokenizer.h"

#include <cstring>
#include <limits>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/result_codes.h"
#include "common/saturate.h"

namespace {

// Where saved bytes are said to lie when no carry could be obtained: never
// written, always read with length 0.
const uint8_t kNoBytes[1] = {0};

// Integer parts stop growing here and fractions stop after 16 digits: far beyond
// the int32 range of the result (which saturates), and small enough that the
// 64-bit arithmetic below cannot overflow. Truncating a fraction after its 16th
// digit never changes its rounding to tenths or hundredths.
constexpr int64_t kIntegerCap = 1000000000000LL;
constexpr int64_t kFractionDivisorCap = 10000000000000000LL;

// Bytes 0x80-0xFF are read like control bytes 0x04-0x20: stopping at them would
// leave the rest of the job unread.
constexpr bool IsBlank(int c) {
    return c <= 0x20 || c >= 0x80;
}
constexpr bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

// What the in-place scan skips, by byte: before a command (blanks, "," and "+"),
// and before a parameter (the same but "," and ETX, which end the command).
constexpr uint8_t kSkippedBeforeCommand = 1;
constexpr uint8_t kSkippedBeforeParameter = 2;
struct SkipTable {
    uint8_t of[256] = {};
    constexpr SkipTable() {
        for (int c = 0; c < 256; ++c) {
            const bool blank = IsBlank(c);
            if (blank || c == ',' || c == '+') of[c] |= kSkippedBeforeCommand;
            if ((blank && c != 0x03) || c == '+') of[c] |= kSkippedBeforeParameter;
        }
    }
};
constexpr SkipTable kSkip;

// From this parameter on, values are scaled by 100: the angles of "W" and ")".
constexpr int32_t AngleThreshold(uint8_t first) {
    if (first == 'W') return 4;
    if (first == ')') return 5;
    return kMaxParamsPerCommand;
}

// Stages of UnfinishedRead: where the data ended inside a command.
constexpr int32_t kNothingRecorded = 0;
constexpr int32_t kAfterFirstLetter = 1;  // the next byte decides the second letter
constexpr int32_t kBeforeParameter = 2;   // after the letters or a separator
constexpr int32_t kInInteger = 3;
constexpr int32_t kInFraction = 4;

// True when a byte is at readPos, joining the carried bytes to the write behind
// them when they are used up. The end-of-carry stop ends the data of the whole
// call: the write behind the carry was read before the page end.
bool Available() {
    StreamReader& r = state.reader;
    if (r.stopped) return false;
    if (r.remaining > 0) return true;
    if (!r.hasNext) return false;
    r.readPos = r.nextData;
    r.remaining = r.nextLength;
    r.hasNext = false;
    if (r.stopAtJoin) {
        r.stopAtJoin = false;
        r.stopped = true;
        return false;
    }
    return r.remaining > 0;
}

void Consume() {
    StreamReader& r = state.reader;
    ++r.readPos;
    --r.remaining;
}

void MarkPending() {
    StreamReader& r = state.reader;
    r.pendingStart = r.readPos;
    r.pendingLength = r.remaining;
}

// A new carry of at least need bytes with n1 bytes from a (which may lie in the
// old carry) and then n2 bytes from b at its start; the old one is freed.
bool GrowCarry(int64_t need, const uint8_t* a, int64_t n1, const uint8_t* b, int64_t n2) {
    StreamReader& r = state.reader;
    if (need > std::numeric_limits<int32_t>::max()) return false;
    int64_t capacity = kCarryInitialBytes;
    if (capacity < 2 * static_cast<int64_t>(r.carryCapacity)) capacity = 2 * r.carryCapacity;
    if (capacity < need) capacity = need;
    if (capacity > std::numeric_limits<int32_t>::max()) capacity = need;
    auto* grown = static_cast<uint8_t*>(AllocateMemory(static_cast<size_t>(capacity)));
    if (grown == nullptr) return false;
    if (n1 > 0) std::memcpy(grown, a, static_cast<size_t>(n1));
    if (n2 > 0) std::memcpy(grown + n1, b, static_cast<size_t>(n2));
    FreeMemory(r.carry);
    r.carry = grown;
    r.carryCapacity = static_cast<int32_t>(capacity);
    return true;
}

// Puts n1 bytes from a (which may lie in the carry itself) and then n2 bytes from b
// at the start of the carry, growing it when they do not fit.
bool StoreInCarry(const uint8_t* a, int64_t n1, const uint8_t* b, int64_t n2) {
    StreamReader& r = state.reader;
    const int64_t need = n1 + n2;
    if (r.carry == nullptr || need > r.carryCapacity) return GrowCarry(need, a, n1, b, n2);
    if (n1 > 0) std::memmove(r.carry, a, static_cast<size_t>(n1));
    if (n2 > 0) std::memcpy(r.carry + n1, b, static_cast<size_t>(n2));
    return true;
}

// True when the n bytes at p lie inside the carry (compared as addresses: p may
// point into any buffer).
bool LiesInCarry(const uint8_t* p, int64_t n) {
    const StreamReader& r = state.reader;
    if (r.carry == nullptr) return false;
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto begin = reinterpret_cast<uintptr_t>(r.carry);
    const auto capacity = static_cast<uintptr_t>(r.carryCapacity);
    return at >= begin && at - begin <= capacity &&
           static_cast<uintptr_t>(n) <= capacity - (at - begin);
}

// Keeps the rest bytes at from, which lie in the carry, and then the behind
// bytes of b after them. The rest stays where it is: page ends read from the
// carry one after another never copy it again. It moves to the carry's start
// only when the bytes already read before it are at least as many (so each
// byte is moved at most once for every byte read), and otherwise the carry
// grows. Returns where the kept bytes begin, or null when the carry could not
// grow.
const uint8_t* KeepInCarry(const uint8_t* from, int64_t rest, const uint8_t* b, int64_t behind) {
    StreamReader& r = state.reader;
    const int64_t offset = from - r.carry;
    const int64_t need = rest + behind;
    if (offset + need <= r.carryCapacity) {
        if (behind > 0) std::memcpy(r.carry + offset + rest, b, static_cast<size_t>(behind));
        return from;
    }
    if (offset >= need) {
        std::memmove(r.carry, from, static_cast<size_t>(rest));
        std::memcpy(r.carry + rest, b, static_cast<size_t>(behind));
        return r.carry;
    }
    return GrowCarry(need, from, rest, b, behind) ? r.carry : nullptr;
}

// Marks where the data of an unfinished command ended; returns -1, the reading's
// answer then.
int32_t Unfinished(int32_t stage, int32_t count) {
    UnfinishedRead& u = state.reader.unfinished;
    u.stage = stage;
    u.count = count;
    return -1;
}

// The text of the number under way that KeepUnfinished carries, written to out,
// or only measured when out is null: its sign, its integer part as read (which
// stops growing at kIntegerCap, beyond the int32 range) and, after a ".", the
// fraction's digits up to the 16th (those the reading keeps). Digits after
// those cannot change the value or its rounding, so a number of any length is
// carried in at most 31 bytes.
struct NumberText {
    uint8_t* out = nullptr;
    int64_t length = 0;

    void Put(int c) {
        if (out != nullptr) out[length] = static_cast<uint8_t>(c);
        ++length;
    }
    // At least minDigits digits, with leading zeros.
    void PutDecimal(uint64_t v, int32_t minDigits) {
        char digits[24];
        int32_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n < minDigits) digits[n++] = '0';
        while (n > 0) Put(digits[--n]);
    }
    void Write(const UnfinishedRead& u) {
        if (u.stage != kInInteger && u.stage != kInFraction) return;
        if (u.negative) Put('-');
        PutDecimal(static_cast<uint64_t>(u.integer), 1);
        if (u.stage != kInFraction) return;
        Put('.');
        if (u.fractionDigits > 0) PutDecimal(static_cast<uint64_t>(u.fraction), u.fractionDigits);
    }
};

// Reads the byte after a first letter: it is the second letter when it lies in
// 0x41-0x7F. Returns -1 when the data ends first, else 0.
int32_t ReadSecondLetter(uint8_t letters[3]) {
    StreamReader& r = state.reader;
    const int second = PeekByte();
    if (second < 0 && !r.finalData) return Unfinished(kAfterFirstLetter, 0);
    if (second >= 0x41 && second <= 0x7F) {
        letters[1] = static_cast<uint8_t>(second);
        Consume();
    } else {
        letters[1] = 0;
    }
    letters[2] = 0;
    r.unfinished.letters[1] = letters[1];
    return 0;
}

// Reads the parameters of a command whose letters (if any) have been read, from
// index `from` on (the earlier ones are in params already). Returns their
// number, or -1 when the data ends first, recorded in state.reader.unfinished.
int32_t ReadParameters(int32_t* params, int32_t threshold, int32_t from) {
    const bool final = state.reader.finalData;
    UnfinishedRead& u = state.reader.unfinished;
    int32_t i = from;
    for (;;) {
        int c;
        for (;;) {
            c = PeekByte();
            if (c < 0) {
                if (final) return i;
                return Unfinished(kBeforeParameter, i);
            }
            if (c == 0x03) return i;
            if (IsBlank(c) || c == '+') {
                Consume();
                continue;
            }
            break;
        }
        bool negative = false;
        if (c == '-') {
            Consume();
            negative = true;
        } else if (!IsDigit(c) && c != '.') {
            return i;
        }

        int64_t integer = 0;
        for (;;) {
            c = PeekByte();
            if (!IsDigit(c)) break;
            if (integer < kIntegerCap) integer = integer * 10 + (c - '0');
            Consume();
        }
        if (c < 0 && !final) {
            u.negative = negative;
            u.integer = integer;
            return Unfinished(kInInteger, i);
        }

        const int64_t scale = i < threshold ? 10 : 100;
        int64_t v = integer * scale;
        if (c == '.') {
            Consume();
            int64_t f = 0;
            int64_t d = 1;
            int32_t digits = 0;
            for (;;) {
                c = PeekByte();
                if (!IsDigit(c)) break;
                if (d < kFractionDivisorCap) {
                    f = f * 10 + (c - '0');
                    d *= 10;
                    ++digits;
                }
                Consume();
            }
            if (c < 0 && !final) {
                u.negative = negative;
                u.integer = integer;
                u.fraction = f;
                u.fractionDigits = digits;
                return Unfinished(kInFraction, i);
            }
            // Halves round up: twice the fraction in units, plus one, halved.
            v += (f * 2 * scale / d + 1) >> 1;
        }

        // Values beyond the int32 range saturate at it.
        params[i++] = SaturateToInt32(negative ? -v : v);

        if (c < 0 || c == 0x03) return i;
        if (IsBlank(c) || c == ',') {
            Consume();
            if (i >= kMaxParamsPerCommand) return i;
            continue;
        }
        return i;
    }
}

// ReadOneInBuffer's answer when the command, or the byte that completes it, is
// not inside the buffer being read: the byte-wise reading takes it from there.
constexpr int32_t kReadByBytes = -2;

// Reads one command, letters or not, as ReadOneByBytes does, when it lies wholly inside
// the buffer at readPos together with the byte that completes it: then no join,
// no end-of-carry stop and no end of the data can be met, and the bytes are
// scanned in place. Returns its parameter count, or kReadByBytes with nothing
// changed but the separators before the command consumed.
int32_t ReadOneInBuffer(uint8_t letters[3], int32_t* params) {
    StreamReader& r = state.reader;
    if (r.stopped || r.remaining <= 0) return kReadByBytes;
    const uint8_t* p = r.readPos;
    const uint8_t* const end = p + r.remaining;
    while (p < end && (kSkip.of[*p] & kSkippedBeforeCommand) != 0) ++p;
    r.readPos = p;
    r.remaining = static_cast<int32_t>(end - p);
    if (p == end) return kReadByBytes;

    const uint8_t* const commandStart = p;
    int32_t threshold = kMaxParamsPerCommand;
    uint8_t first = 0;
    uint8_t second = 0;
    if (!IsDigit(*p) && *p != '-') {
        first = *p++;
        if (p == end) return kReadByBytes;
        if (*p >= 0x41 && *p <= 0x7F) second = *p++;
        threshold = AngleThreshold(first);
    }

    int32_t i = 0;
    for (;;) {
        while (p < end && (kSkip.of[*p] & kSkippedBeforeParameter) != 0) ++p;
        if (p == end) return kReadByBytes;
        int c = *p;
        if (c == 0x03) break;
        bool negative = false;
        if (c == '-') {
            ++p;
            negative = true;
        } else if (!IsDigit(c) && c != '.') {
            break;
        }

        int64_t v = 0;
        while (p < end && IsDigit(*p)) {
            if (v < kIntegerCap) v = v * 10 + (*p - '0');
            ++p;
        }
        if (p == end) return kReadByBytes;
        const int64_t scale = i < threshold ? 10 : 100;
        v *= scale;
        if (*p == '.') {
            ++p;
            // Only the first three digits decide the rounding: every rounding
            // boundary of tenths and hundredths lies on a whole thousandth, and
            // the digits after the third add less than one, so they never carry
            // the fraction across a boundary. This spares the byte-wise
            // reading's division by a divisor of up to 17 digits.
            int32_t thousandths = 0;
            int32_t digits = 0;
            while (p < end && IsDigit(*p)) {
                if (digits < 3) {
                    thousandths = thousandths * 10 + (*p - '0');
                    ++digits;
                }
                ++p;
            }
            if (p == end) return kReadByBytes;
            for (; digits < 3; ++digits) thousandths *= 10;
            // Twice the fraction in units, plus one, halved.
            const int32_t twice = scale == 10 ? thousandths / 50 : thousandths / 5;
            v += (twice + 1) >> 1;
        }
        params[i++] = SaturateToInt32(negative ? -v : v);

        c = *p;
        if (c == 0x03) break;
        if (IsBlank(c) || c == ',') {
            ++p;
            if (i >= kMaxParamsPerCommand) break;
            continue;
        }
        break;
    }

    if (first != 0) {
        letters[0] = first;
        letters[1] = second;
        letters[2] = 0;
    }
    r.readPos = p;
    r.remaining = static_cast<int32_t>(end - p);
    // As the byte-wise reading leaves them after a complete command.
    r.pendingStart = nullptr;
    r.pendingLength = static_cast<int32_t>(end - commandStart);
    return i;
}

// Reads one command byte by byte, letters or not. Returns its parameter count or
// -1. Kept out of the in-place scan's way: it runs once or twice per write.
[[gnu::noinline]] int32_t ReadOneByBytes(uint8_t letters[3], int32_t* params) {
    StreamReader& r = state.reader;
    UnfinishedRead& u = r.unfinished;
    r.pendingStart = nullptr;
    u.stage = kNothingRecorded;
    u.letters[0] = u.letters[1] = 0;
    int32_t threshold = kMaxParamsPerCommand;
    for (;;) {
        const int c = PeekByte();
        if (c < 0) return -1;
        if (IsBlank(c) || c == ',' || c == '+') {
            Consume();
            continue;
        }
        if (IsDigit(c) || c == '-') {
            // Numbers without a letter repeat the previous command's letters.
            MarkPending();
            break;
        }
        MarkPending();
        Consume();
        letters[0] = static_cast<uint8_t>(c);
        u.letters[0] = letters[0];
        if (ReadSecondLetter(letters) < 0) return -1;
        threshold = AngleThreshold(letters[0]);
        break;
    }
    const int32_t count = ReadParameters(params, threshold, 0);
    if (count < 0) return -1;
    r.pendingStart = nullptr;
    return count;
}

// Goes on with the command that KeepUnfinished kept, where its data ended: its
// letters are those recorded, its complete parameters are in params already,
// and the carried text of the number under way is read again first.
[[gnu::noinline]] int32_t ResumeByBytes(uint8_t letters[3], int32_t* params) {
    StreamReader& r = state.reader;
    const UnfinishedRead& u = r.unfinished;
    MarkPending();
    int32_t threshold = kMaxParamsPerCommand;
    int32_t from = u.count;
    if (u.letters[0] != 0) {
        letters[0] = u.letters[0];
        if (u.stage == kAfterFirstLetter) {
            if (ReadSecondLetter(letters) < 0) return -1;
            from = 0;
        } else {
            letters[1] = u.letters[1];
            letters[2] = 0;
        }
        threshold = AngleThreshold(letters[0]);
    }
    const int32_t count = ReadParameters(params, threshold, from);
    if (count < 0) return -1;
    r.pendingStart = nullptr;
    return count;
}

}  // namespace

void BeginWrite(const uint8_t* data, int32_t length) {
    StreamReader& r = state.reader;
    if (length < 0) length = 0;
    r.stopped = false;
    r.finalData = false;
    // A kept command goes on only while its carried bytes are still there to read.
    if (r.pendingStart == nullptr) r.unfinished.kept = false;
    if (r.pendingStart != nullptr) {
        r.readPos = r.pendingStart;
        r.remaining = r.pendingLength;
        r.nextData = data;
        r.nextLength = length;
        r.hasNext = true;
        r.pendingStart = nullptr;
    } else {
        r.readPos = data;
        r.remaining = length;
        r.nextData = nullptr;
        r.nextLength = 0;
        r.hasNext = false;
    }
}

bool BeginFinalData() {
    StreamReader& r = state.reader;
    r.stopped = false;
    r.finalData = true;
    r.nextData = nullptr;
    r.nextLength = 0;
    r.hasNext = false;
    if (r.pendingStart == nullptr) {
        r.unfinished.kept = false;
        r.readPos = nullptr;
        r.remaining = 0;
        return false;
    }
    r.readPos = r.pendingStart;
    r.remaining = r.pendingLength;
    r.pendingStart = nullptr;
    return true;
}

int32_t ReadCommand(uint8_t letters[3], int32_t* params) {
    UnfinishedRead& u = state.reader.unfinished;
    for (;;) {
        int32_t count;
        if (u.kept) {
            u.kept = false;
            count = ResumeByBytes(letters, params);
        } else {
            count = ReadOneInBuffer(letters, params);
            if (count == kReadByBytes) count = ReadOneByBytes(letters, params);
        }
        if (count < 0) return -1;
        // Numbers before the first letter since loading have nothing to repeat.
        if (letters[0] != 0) return count;
    }
}

int32_t PeekByte() {
    if (!Available()) return -1;
    return *state.reader.readPos;
}

int32_t NextByte() {
    if (!Available()) return -1;
    const int c = *state.reader.readPos;
    Consume();
    return c;
}

int32_t KeepUnfinished() {
    StreamReader& r = state.reader;
    UnfinishedRead& u = r.unfinished;
    r.hasNext = false;
    u.kept = false;
    if (r.pendingStart == nullptr || u.stage == kNothingRecorded) {
        r.pendingStart = nullptr;
        return 0;
    }
    // The rest of the command is in the record and the caller's array: only the
    // number under way is read again, so a command of any length costs each
    // later write a few bytes.
    NumberText measure;
    measure.Write(u);
    if (measure.length > 0 && (r.carry == nullptr || measure.length > r.carryCapacity) &&
        !GrowCarry(measure.length, nullptr, 0, nullptr, 0)) {
        r.pendingStart = nullptr;
        r.pendingLength = 0;
        return kNoMemory;
    }
    NumberText text{r.carry, 0};
    if (measure.length > 0) text.Write(u);
    r.pendingStart = SavedBytes();
    r.pendingLength = static_cast<int32_t>(measure.length);
    u.kept = true;
    return 0;
}

const uint8_t* KeepRest() {
    StreamReader& r = state.reader;
    const int64_t rest = r.stopped ? 0 : r.remaining;
    // Still in carried bytes with an unread write behind them: that write follows.
    const bool writeWaits = r.hasNext && !r.stopAtJoin;
    const int64_t behind = writeWaits ? r.nextLength : 0;
    const uint8_t* const from = r.readPos;
    r.remaining = 0;
    r.hasNext = false;
    r.pendingLength = 0;
    const uint8_t* kept = nullptr;
    if (rest + behind == 0) {
        kept = SavedBytes();
    } else if (rest > 0 && LiesInCarry(from, rest)) {
        kept = KeepInCarry(from, rest, r.nextData, behind);
    } else if (StoreInCarry(from, rest, r.nextData, behind)) {
        kept = r.carry;
    }
    if (kept == nullptr) return SavedBytes();
    r.pendingLength = static_cast<int32_t>(rest + behind);
    return kept;
}

const uint8_t* SavedBytes() {
    return state.reader.carry != nullptr ? state.reader.carry : kNoBytes;
}

bool HoldCarry() {
    StreamReader& r = state.reader;
    if (r.carry != nullptr) return true;
    r.carry = static_cast<uint8_t*>(AllocateMemory(kCarryInitialBytes));
    if (r.carry == nullptr) return false;
    r.carryCapacity = kCarryInitialBytes;
    return true;
}

void ReleaseCarryIfUnused() {
    StreamReader& r = state.reader;
    if (r.pageCarry != nullptr) return;
    FreeMemory(r.carry);
    r.carry = nullptr;
    r.carryCapacity = 0;
    r.pendingStart = nullptr;
    r.pendingLength = 0;
    r.unfinished.kept = false;
}
