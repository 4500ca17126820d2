#include "translate/attribute_commands.h"

#include <cstddef>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/result_codes.h"
#include "translate/interpreter.h"
#include "translate/output_writer.h"

namespace {

constexpr int32_t kLineTypeGrowth = 50;
constexpr int32_t kWindowGrowth = 100;

// A command's value as the words keep it: its integer part; each field keeps
// the low bits of its width.
uint32_t WordValue(int32_t p) {
    return static_cast<uint32_t>(p / 10);
}

// A user-defined type's bits 0-23 hold a table index, not a "B" value.
bool UserDefinedType(uint32_t word) {
    return UserDefinedLineType(LineTypeOf(word));
}

// Grows a table of `count` entries in use to `capacity` entries.
template <typename Entry>
bool GrowTable(Entry*& table, int32_t count, int32_t& capacity, int32_t newCapacity) {
    auto* grown =
        static_cast<Entry*>(AllocateMemory(sizeof(Entry) * static_cast<size_t>(newCapacity)));
    if (grown == nullptr) return false;
    for (int32_t i = 0; i < count; ++i) grown[i] = table[i];
    FreeMemory(table);
    table = grown;
    capacity = newCapacity;
    return true;
}

// Appends an entry; the table grows when the count reaches its capacity, so that
// there is always room for the next one. On failure nothing is appended.
template <typename Entry>
bool AppendEntry(Entry*& table, int32_t& count, int32_t& capacity, int32_t growth,
                 const Entry& entry) {
    if (count >= capacity && !GrowTable(table, count, capacity, capacity + growth)) return false;
    table[count++] = entry;
    if (count >= capacity && !GrowTable(table, count, capacity, capacity + growth)) {
        --count;
        return false;
    }
    return true;
}

bool Same(const LineTypeEntry& a, const LineTypeEntry& b) {
    return a.first == b.first && a.second == b.second && a.third == b.third;
}
bool Same(const WindowEntry& a, const WindowEntry& b) {
    return a.lowX == b.lowX && a.lowY == b.lowY && a.highX == b.highX && a.highY == b.highY;
}

// ---- The tables' hash indexes ----------------------------------------------
//
// A window or user-defined line type is looked up by its value. An index is an
// accelerator only: it is built at the first look-up of a page and takes in the
// entries appended since then at each further look-up, so the tables stay the
// only record of what was entered. When its memory cannot be had the look-up
// answers kNoTableIndex and none is held; the table is then searched from the
// start, with the same result, and the next look-up tries again.

// The answer of a look-up that has no index to look in.
constexpr int32_t kNoTableIndex = -1;

// The slots of a new index; there are always at least twice as many slots as
// entries, so that every probe soon meets an empty one.
constexpr int64_t kFirstSlots = 64;

uint64_t Mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}
uint64_t Pair(int32_t a, int32_t b) {
    return static_cast<uint64_t>(static_cast<uint32_t>(a)) |
           (static_cast<uint64_t>(static_cast<uint32_t>(b)) << 32);
}
uint64_t HashOf(const WindowEntry& e) {
    return Mix(Pair(e.lowX, e.lowY) ^ Mix(Pair(e.highX, e.highY)));
}
uint64_t HashOf(const LineTypeEntry& e) {
    return Mix(Pair(e.first, e.second) ^ Mix(static_cast<uint32_t>(e.third)));
}

void Release(TableIndex& index) {
    FreeMemory(index.slots);
    index = TableIndex{};
}

// The slot holding an entry equal to wanted, or the empty slot where the probe
// for it ends.
template <typename Entry>
uint32_t Probe(const TableIndex& index, const Entry* entries, const Entry& wanted) {
    const uint32_t mask = static_cast<uint32_t>(index.mask);
    uint32_t slot = static_cast<uint32_t>(HashOf(wanted)) & mask;
    for (;;) {
        const int32_t held = index.slots[slot];
        if (held == 0 || Same(entries[held - 1], wanted)) return slot;
        slot = (slot + 1) & mask;
    }
}

// Enters entry i unless an equal entry is in already: the first of equal
// entries is the one a search from the start finds.
template <typename Entry>
void Enter(TableIndex& index, const Entry* entries, int32_t i) {
    const uint32_t slot = Probe(index, entries, entries[i]);
    if (index.slots[slot] == 0) index.slots[slot] = i + 1;
}

// Makes the index hold entries first..count-1, with at least twice as many
// slots. False when its memory cannot be had (it is then released).
template <typename Entry>
bool CatchUp(TableIndex& index, const Entry* entries, int32_t count, int32_t first) {
    // Entries the table no longer has: start again.
    if (index.slots != nullptr && index.entered > count) Release(index);
    const int32_t entered = index.slots == nullptr ? first : index.entered;
    const int64_t slotCount = index.slots == nullptr ? 0 : int64_t{index.mask} + 1;
    const int64_t needed = 2 * (int64_t{count} - first);
    if (slotCount == 0 || slotCount < needed) {
        int64_t grown = kFirstSlots;
        while (grown < needed) grown *= 2;
        auto* slots = static_cast<int32_t*>(
            AllocateIndexMemory(sizeof(int32_t) * static_cast<size_t>(grown)));
        if (slots == nullptr) {
            Release(index);
            return false;
        }
        for (int64_t i = 0; i < grown; ++i) slots[i] = 0;
        FreeMemory(index.slots);
        index.slots = slots;
        index.mask = static_cast<int32_t>(grown - 1);
        // Entered again in table order, so that the first of equal entries stays.
        for (int32_t i = first; i < entered; ++i) Enter(index, entries, i);
    }
    for (int32_t i = entered; i < count; ++i) Enter(index, entries, i);
    index.entered = count;
    return true;
}

template <typename Entry>
int32_t LookUp(TableIndex& index, const Entry* entries, int32_t count, int32_t first,
               const Entry& wanted) {
    if (entries == nullptr || count < first) return kNoTableIndex;
    if (!CatchUp(index, entries, count, first)) return kNoTableIndex;
    const int32_t held = index.slots[Probe(index, entries, wanted)];
    return held == 0 ? count : held - 1;
}

// ---- The searches ----------------------------------------------------------

// The first window-table entry from index 1 on (entry 0 is never matched) equal
// to wanted, or windowCount when there is none.
int32_t SearchWindowsFromStart(const WindowEntry& wanted) {
    const InterpreterState& in = state.interp;
    int32_t index = 1;
    while (index < in.windowCount && !Same(in.windows[index], wanted)) ++index;
    return index;
}
// The first line-type-table entry equal to wanted, or lineTypeCount.
int32_t SearchLineTypesFromStart(const LineTypeEntry& wanted) {
    const InterpreterState& in = state.interp;
    int32_t index = 0;
    while (index < in.lineTypeCount && !Same(in.lineTypes[index], wanted)) ++index;
    return index;
}

int32_t FindWindow(const WindowEntry& wanted) {
    InterpreterState& in = state.interp;
    const int32_t found = LookUp(in.windowIndex, in.windows, in.windowCount, 1, wanted);
    return found != kNoTableIndex ? found : SearchWindowsFromStart(wanted);
}
int32_t FindLineType(const LineTypeEntry& wanted) {
    InterpreterState& in = state.interp;
    const int32_t found = LookUp(in.lineTypeIndex, in.lineTypes, in.lineTypeCount, 0, wanted);
    return found != kNoTableIndex ? found : SearchLineTypesFromStart(wanted);
}

// Enters the window of the corners into windowWord. Returns false when the table
// could not grow.
bool EnterWindow() {
    InterpreterState& in = state.interp;
    if (in.windowLow.x == in.lastWindowLow.x && in.windowLow.y == in.lastWindowLow.y &&
        in.windowHigh.x == in.lastWindowHigh.x && in.windowHigh.y == in.lastWindowHigh.y) {
        return true;
    }
    const WindowEntry wanted{in.windowLow.x, in.windowLow.y, in.windowHigh.x, in.windowHigh.y};
    // Entry 0 is never matched: the window of a page that set none stays apart.
    int32_t index = FindWindow(wanted);
    if (index >= in.windowCount) {
        // An index must fit bits 0-15: past that, the window in force stays.
        if (in.windowCount >= kMaxWindows) return true;
        if (!AppendEntry(in.windows, in.windowCount, in.windowCapacity, kWindowGrowth, wanted)) {
            return false;
        }
        index = in.windowCount - 1;
    }
    in.lastWindowLow = in.windowLow;
    in.lastWindowHigh = in.windowHigh;
    in.windowWord = WithWindowIndex(in.windowWord, static_cast<uint32_t>(index));
    return true;
}

}  // namespace

void SetPenForce(const int32_t* p, int32_t count) {
    InterpreterState& in = state.interp;
    if (count < 1) return;
    if (count == 1) {
        // The one value fills bits 16-31: the fields above the first become 0.
        for (uint32_t& pen : in.penTable) {
            pen = WithPenField(pen, kBangFirst, WordValue(p[0]));
            pen = WithPenField(pen, kStarThird, 0);
            pen = WithPenField(pen, kBangSecond, 0);
        }
        return;
    }
    uint32_t& pen = in.penTable[in.currentPen];
    pen = WithPenField(pen, kBangFirst, WordValue(p[0]));
    pen = WithPenField(pen, kBangSecond, WordValue(p[1]));
}

void SetPenSpeed(const int32_t* p, int32_t count) {
    if (count < 1) return;
    uint32_t& pen = state.interp.penTable[state.interp.currentPen];
    pen = WithPenField(pen, kStarFirst, WordValue(p[0]));
    if (count >= 2) pen = WithPenField(pen, kStarSecond, WordValue(p[1]));
    if (count == 3) pen = WithPenField(pen, kStarThird, WordValue(p[2]));
}

int32_t SetLineType(const int32_t* p, int32_t count) {
    InterpreterState& in = state.interp;
    if (count < 1) return 0;
    const int32_t type = p[0] / 10;
    if (type != 100) {
        // The type's low byte is kept. A plain type of 99 or more, or one whose low
        // byte would read back as a user-defined type, is ignored.
        const uint32_t byte = static_cast<uint32_t>(type) & 0xFFu;
        if (type >= static_cast<int32_t>(kFirstUserLineType) || UserDefinedLineType(byte)) {
            return 0;
        }
        const uint32_t value = UserDefinedType(in.lineTypeWord) ? 0 : LineValueOf(in.lineTypeWord);
        in.lineTypeWord = MakeLineTypeWord(byte, value);
        return 0;
    }
    if (count < 4) return 0;
    const int32_t t = p[1] / 10;
    // The low byte of 100 + t is kept; it must read back as a user-defined type.
    const uint32_t byte = (kUserLineTypeBase + static_cast<uint32_t>(t)) & 0xFFu;
    if (!UserDefinedLineType(byte)) return 0;
    LineTypeEntry entry{p[2], p[3], count >= 5 ? p[4] : 0};
    if (t == 1) entry.third = 0;
    const int32_t index = FindLineType(entry);
    if (index >= in.lineTypeCount) {
        // An index must fit bits 0-23: past that, the type in force stays.
        if (in.lineTypeCount >= kMaxLineTypes) return 0;
        if (!AppendEntry(in.lineTypes, in.lineTypeCount, in.lineTypeCapacity, kLineTypeGrowth,
                         entry)) {
            return kNoMemory;
        }
    }
    in.lineTypeWord = MakeLineTypeWord(byte, static_cast<uint32_t>(index));
    return 0;
}

void SetLineValue(const int32_t* p, int32_t count) {
    InterpreterState& in = state.interp;
    if (count != 1 || UserDefinedType(in.lineTypeWord)) return;
    in.lineTypeWord = MakeLineTypeWord(LineTypeOf(in.lineTypeWord), static_cast<uint32_t>(p[0]));
}

void SetWindowLow(const int32_t* p, int32_t count) {
    if (count != 2) return;
    state.interp.windowLow = WindowCorner{p[0], p[1]};
    state.interp.windowChanged = true;
}

void SetWindowHigh(const int32_t* p, int32_t count) {
    if (count != 2) return;
    state.interp.windowHigh = WindowCorner{p[0], p[1]};
    state.interp.windowChanged = true;
}

int32_t CheckAttributes() {
    InterpreterState& in = state.interp;
    EnterDrawing();
    if (in.windowChanged) {
        if (!EnterWindow()) return kNoMemory;
        in.windowChanged = false;
    }
    if (in.currentPenWord == in.lastPenWord && in.lineTypeWord == in.lastLineTypeWord &&
        in.windowWord == in.lastWindowWord) {
        return 0;
    }
    in.lastPenWord = in.currentPenWord;
    in.lastLineTypeWord = in.lineTypeWord;
    in.lastWindowWord = in.windowWord;
    return 1;
}

void ReleaseTableIndexes() {
    Release(state.interp.windowIndex);
    Release(state.interp.lineTypeIndex);
}
