#include "emit/attribute_emission.h"

#include <cstdint>

#include "common/monitor_state.h"
#include "common/packed_words.h"
#include "translate/output_writer.h"

namespace {

constexpr int32_t kFirstUserType = static_cast<int32_t>(kFirstUserLineType);
constexpr int32_t kTwoValueUserType = 101;

void WriteText(const char* text) {
    for (; *text != 0; ++text) WriteChar(static_cast<uint8_t>(*text));
}

int32_t Field(uint32_t word, PenWordField f) {
    return static_cast<int32_t>(PenFieldOf(word, f));
}

void EmitPenWord() {
    InterpreterState& in = state.interp;
    uint32_t word = in.currentPenWord;
    uint32_t changed = word ^ in.lastPenWord;
    if (changed == 0) return;
    if ((changed & kBangFields) != 0) {
        WriteChar('!');
        WriteNumber(Field(word, kBangFirst), 0);
        WriteChar(',');
        WriteNumber(Field(word, kBangSecond), 0);
        WriteChar(',');
    }
    if ((changed & kStarFields) != 0) {
        WriteChar('*');
        WriteNumber(Field(word, kStarFirst), 0);
        WriteChar(',');
        WriteNumber(Field(word, kStarSecond), 0);
        WriteChar(',');
        WriteNumber(Field(word, kStarThird), 0);
    }
    WriteChar(' ');
    in.lastPenWord = word;
}

// A user-defined type's entry, or null when the index lies outside the table
// (bits 0-23 then hold a "B" value, which is written in the plain form).
const LineTypeEntry* UserEntry(int32_t type, uint32_t index) {
    const InterpreterState& in = state.interp;
    if (type < kFirstUserType || in.lineTypes == nullptr) return nullptr;
    if (in.lineTypeCount <= 0 || index >= static_cast<uint32_t>(in.lineTypeCount)) return nullptr;
    return &in.lineTypes[index];
}

void WriteUserForm(int32_t type, const LineTypeEntry& e) {
    WriteText("L100,");
    WriteNumber(type - static_cast<int32_t>(kUserLineTypeBase), 0);
    WriteChar(',');
    WriteNumber(e.first, 10);
    WriteChar(',');
    WriteNumber(e.second, 10);
    if (type != kTwoValueUserType) {
        WriteChar(',');
        WriteNumber(e.third, 10);
    }
}

void EmitLineTypeWord() {
    InterpreterState& in = state.interp;
    uint32_t word = in.lineTypeWord;
    uint32_t last = in.lastLineTypeWord;
    if (word == last) return;
    int32_t type = static_cast<int32_t>(LineTypeOf(word));
    if (type == static_cast<int32_t>(kNoLineType)) type = 0;
    uint32_t value = LineValueOf(word);
    const LineTypeEntry* entry = UserEntry(type, value);
    if (entry != nullptr) {
        WriteUserForm(type, *entry);
    } else if (LineTypeOf(word) != LineTypeOf(last)) {
        WriteChar('L');
        WriteNumber(type, 0);
        if (value != LineValueOf(last)) {
            WriteText(",B");
            WriteNumber(static_cast<int32_t>(value), 10);
        }
    } else {
        WriteChar('B');
        WriteNumber(static_cast<int32_t>(value), 10);
    }
    WriteChar(' ');
    in.lastLineTypeWord = word;
}

const WindowEntry& WindowOf(uint32_t word) {
    const InterpreterState& in = state.interp;
    uint32_t index = WindowIndexOf(word);
    if (in.windows == nullptr || index >= static_cast<uint32_t>(in.windowCount)) {
        return kDefaultWindow;
    }
    return in.windows[index];
}

void EmitWindowWord() {
    InterpreterState& in = state.interp;
    uint32_t word = in.windowWord;
    if (word == in.lastWindowWord) return;
    const WindowEntry& e = WindowOf(word);
    bool highChanged = e.highX != in.lastWindowHigh.x || e.highY != in.lastWindowHigh.y;
    if (e.lowX != in.lastWindowLow.x || e.lowY != in.lastWindowLow.y) {
        WriteChar('\\');
        WriteNumber(e.lowX, 10);
        WriteChar(',');
        WriteNumber(e.lowY, 10);
        in.lastWindowLow = WindowCorner{e.lowX, e.lowY};
        if (highChanged) WriteChar(' ');
    }
    if (highChanged) {
        WriteChar('Z');
        WriteNumber(e.highX, 10);
        WriteChar(',');
        WriteNumber(e.highY, 10);
        in.lastWindowHigh = WindowCorner{e.highX, e.highY};
    }
    WriteChar(' ');
    in.lastWindowWord = word;
}

}  // namespace

void EmitAttributes() {
    EmitPenWord();
    EmitLineTypeWord();
    EmitWindowWord();
}
