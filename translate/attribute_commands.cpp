#include "translate/attribute_commands.h"

#include "common/memory.h"
#include "common/monitor_state.h"
#include "translate/interpreter.h"
#include "translate/output_writer.h"

namespace {

constexpr int32_t kLineTypeGrowth = 50;
constexpr int32_t kWindowGrowth = 100;
constexpr uint32_t kTypeNone = 255;

uint32_t Low8(int32_t p) {
    return static_cast<uint32_t>(p / 10) & 0xFFu;
}
uint32_t Low4(int32_t p) {
    return static_cast<uint32_t>(p / 10) & 0xFu;
}

// Types 99-254 in bits 24-31 are user-defined: bits 0-23 hold a table index.
bool UserDefinedByte(uint32_t type) {
    return type >= 99 && type != kTypeNone;
}
bool UserDefinedType(uint32_t word) {
    return UserDefinedByte(word >> 24);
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

bool SameLineType(const LineTypeEntry& a, const LineTypeEntry& b) {
    return a.first == b.first && a.second == b.second && a.third == b.third;
}
bool SameWindow(const WindowEntry& a, const WindowEntry& b) {
    return a.lowX == b.lowX && a.lowY == b.lowY && a.highX == b.highX && a.highY == b.highY;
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
    int32_t index = 1;
    while (index < in.windowCount && !SameWindow(in.windows[index], wanted)) ++index;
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
    in.windowWord = (in.windowWord & 0xFFFF0000u) | static_cast<uint32_t>(index);
    return true;
}

}  // namespace

void SetPenForce(const int32_t* p, int32_t count) {
    InterpreterState& in = state.interp;
    if (count < 1) return;
    if (count == 1) {
        for (uint32_t& pen : in.penTable) pen = (pen & 0xFFFFu) | (Low8(p[0]) << 16);
        return;
    }
    uint32_t& pen = in.penTable[in.currentPen];
    pen = (pen & 0x0F00FFFFu) | (Low8(p[0]) << 16) | (Low4(p[1]) << 28);
}

void SetPenSpeed(const int32_t* p, int32_t count) {
    if (count < 1) return;
    uint32_t& pen = state.interp.penTable[state.interp.currentPen];
    pen = (pen & ~0x0000FF00u) | (Low8(p[0]) << 8);
    if (count >= 2) pen = (pen & ~0x000000FFu) | Low8(p[1]);
    if (count == 3) pen = (pen & ~0x0F000000u) | (Low4(p[2]) << 24);
}

int32_t SetLineType(const int32_t* p, int32_t count) {
    InterpreterState& in = state.interp;
    if (count < 1) return 0;
    const int32_t type = p[0] / 10;
    if (type != 100) {
        // The type's low byte is kept. A plain type of 99 or more, or one whose low
        // byte would read back as a user-defined type, is ignored.
        const uint32_t byte = static_cast<uint32_t>(type) & 0xFFu;
        if (type >= 99 || UserDefinedByte(byte)) return 0;
        const uint32_t value = UserDefinedType(in.lineTypeWord) ? 0 : in.lineTypeWord & 0xFFFFFFu;
        in.lineTypeWord = (byte << 24) | value;
        return 0;
    }
    if (count < 4) return 0;
    const int32_t t = p[1] / 10;
    // The low byte of 100 + t is kept; it must read back as a user-defined type.
    const uint32_t byte = static_cast<uint32_t>(100 + t) & 0xFFu;
    if (!UserDefinedByte(byte)) return 0;
    LineTypeEntry entry{p[2], p[3], count >= 5 ? p[4] : 0};
    if (t == 1) entry.third = 0;
    int32_t index = 0;
    while (index < in.lineTypeCount && !SameLineType(in.lineTypes[index], entry)) ++index;
    if (index >= in.lineTypeCount) {
        // An index must fit bits 0-23: past that, the type in force stays.
        if (in.lineTypeCount >= kMaxLineTypes) return 0;
        if (!AppendEntry(in.lineTypes, in.lineTypeCount, in.lineTypeCapacity, kLineTypeGrowth,
                         entry)) {
            return -3;
        }
    }
    in.lineTypeWord = (byte << 24) | static_cast<uint32_t>(index);
    return 0;
}

void SetLineValue(const int32_t* p, int32_t count) {
    InterpreterState& in = state.interp;
    if (count != 1 || UserDefinedType(in.lineTypeWord)) return;
    in.lineTypeWord = (in.lineTypeWord & 0xFF000000u) | (static_cast<uint32_t>(p[0]) & 0xFFFFFFu);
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
        if (!EnterWindow()) return -3;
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
