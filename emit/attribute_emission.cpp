#include "emit/attribute_emission.h"

#include <cstdint>

#include "common/monitor_state.h"
#include "common/packed_words.h"
#include "emit/text_sink.h"

namespace {

constexpr int32_t kFirstUserType = static_cast<int32_t>(kFirstUserLineType);
constexpr int32_t kTwoValueUserType = 101;

template <typename Sink>
void WriteText(Sink& out, const char* text) {
    for (; *text != 0; ++text) out.Char(static_cast<uint8_t>(*text));
}

int32_t Field(uint32_t word, PenWordField f) {
    return static_cast<int32_t>(PenFieldOf(word, f));
}

template <typename Sink>
void EmitPenWord(Sink& out, InterpreterState& in) {
    uint32_t word = in.currentPenWord;
    uint32_t changed = word ^ in.lastPenWord;
    if (changed == 0) return;
    if ((changed & kBangFields) != 0) {
        out.Char('!');
        out.Number(Field(word, kBangFirst), 0);
        out.Char(',');
        out.Number(Field(word, kBangSecond), 0);
        out.Char(',');
    }
    if ((changed & kStarFields) != 0) {
        out.Char('*');
        out.Number(Field(word, kStarFirst), 0);
        out.Char(',');
        out.Number(Field(word, kStarSecond), 0);
        out.Char(',');
        out.Number(Field(word, kStarThird), 0);
    }
    out.Char(' ');
    in.lastPenWord = word;
}

// A user-defined type's entry, or null when the index lies outside the table
// (bits 0-23 then hold a "B" value, which is written in the plain form).
const LineTypeEntry* UserEntry(const InterpreterState& in, int32_t type, uint32_t index) {
    if (type < kFirstUserType || in.lineTypes == nullptr) return nullptr;
    if (in.lineTypeCount <= 0 || index >= static_cast<uint32_t>(in.lineTypeCount)) return nullptr;
    return &in.lineTypes[index];
}

template <typename Sink>
void WriteUserForm(Sink& out, int32_t type, const LineTypeEntry& e) {
    WriteText(out, "L100,");
    out.Number(type - static_cast<int32_t>(kUserLineTypeBase), 0);
    out.Char(',');
    out.Number(e.first, 10);
    out.Char(',');
    out.Number(e.second, 10);
    if (type != kTwoValueUserType) {
        out.Char(',');
        out.Number(e.third, 10);
    }
}

template <typename Sink>
void EmitLineTypeWord(Sink& out, InterpreterState& in) {
    uint32_t word = in.lineTypeWord;
    uint32_t last = in.lastLineTypeWord;
    if (word == last) return;
    int32_t type = static_cast<int32_t>(LineTypeOf(word));
    if (type == static_cast<int32_t>(kNoLineType)) type = 0;
    uint32_t value = LineValueOf(word);
    const LineTypeEntry* entry = UserEntry(in, type, value);
    if (entry != nullptr) {
        WriteUserForm(out, type, *entry);
    } else if (LineTypeOf(word) != LineTypeOf(last)) {
        out.Char('L');
        out.Number(type, 0);
        if (value != LineValueOf(last)) {
            WriteText(out, ",B");
            out.Number(static_cast<int32_t>(value), 10);
        }
    } else {
        out.Char('B');
        out.Number(static_cast<int32_t>(value), 10);
    }
    out.Char(' ');
    in.lastLineTypeWord = word;
}

const WindowEntry& WindowOf(const InterpreterState& in, uint32_t word) {
    uint32_t index = WindowIndexOf(word);
    if (in.windows == nullptr || index >= static_cast<uint32_t>(in.windowCount)) {
        return kDefaultWindow;
    }
    return in.windows[index];
}

template <typename Sink>
void EmitWindowWord(Sink& out, InterpreterState& in) {
    uint32_t word = in.windowWord;
    if (word == in.lastWindowWord) return;
    const WindowEntry& e = WindowOf(in, word);
    bool highChanged = e.highX != in.lastWindowHigh.x || e.highY != in.lastWindowHigh.y;
    if (e.lowX != in.lastWindowLow.x || e.lowY != in.lastWindowLow.y) {
        out.Char('\\');
        out.Number(e.lowX, 10);
        out.Char(',');
        out.Number(e.lowY, 10);
        in.lastWindowLow = WindowCorner{e.lowX, e.lowY};
        if (highChanged) out.Char(' ');
    }
    if (highChanged) {
        out.Char('Z');
        out.Number(e.highX, 10);
        out.Char(',');
        out.Number(e.highY, 10);
        in.lastWindowHigh = WindowCorner{e.highX, e.highY};
    }
    out.Char(' ');
    in.lastWindowWord = word;
}

}  // namespace

template <typename Sink>
void EmitAttributesTo(Sink& out, InterpreterState& in) {
    EmitPenWord(out, in);
    EmitLineTypeWord(out, in);
    EmitWindowWord(out, in);
}
template void EmitAttributesTo<StagingSink>(StagingSink&, InterpreterState&);
template void EmitAttributesTo<PartSink>(PartSink&, InterpreterState&);

void EmitAttributes() {
    StagingSink out;
    EmitAttributesTo(out, state.interp);
}

void TakeWordsAsWritten(InterpreterState& in) {
    in.lastPenWord = in.currentPenWord;
    in.lastLineTypeWord = in.lineTypeWord;
    in.lastWindowWord = in.windowWord;
    const WindowEntry& e = WindowOf(in, in.windowWord);
    in.lastWindowLow = WindowCorner{e.lowX, e.lowY};
    in.lastWindowHigh = WindowCorner{e.highX, e.highY};
}
