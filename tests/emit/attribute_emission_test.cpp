#include "emit/attribute_emission.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/packed_words.h"

namespace {

constexpr uint32_t kNone = kNoLineTypeWord;

uint32_t LineType(uint32_t type, uint32_t value) {
    return MakeLineTypeWord(type, value);
}
// "!" a,b and "*" c,d,e as packed into a pen word.
uint32_t PenWord(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    uint32_t word = WithPenField(0, kBangFirst, a);
    word = WithPenField(word, kBangSecond, b);
    word = WithPenField(word, kStarFirst, c);
    word = WithPenField(word, kStarSecond, d);
    return WithPenField(word, kStarThird, e);
}

// A default Words is the state after a reset: pen word 0, no line type, window 0.
struct Words {
    uint32_t pen = 0;
    uint32_t lineType = kNone;
    uint32_t window = 0;
};

struct AttributeCase {
    const char* name;
    Words last;
    Words current;
    const char* text;
};

class AttributeEmission : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        InterpreterState& in = state.interp;
        in.lineTypes = static_cast<LineTypeEntry*>(AllocateMemory(sizeof(LineTypeEntry) * 2));
        in.lineTypes[0] = LineTypeEntry{100, 20, 30};
        in.lineTypes[1] = LineTypeEntry{40, 50, 60};
        in.lineTypeCount = 2;
        in.lineTypeCapacity = 2;
        in.windows = static_cast<WindowEntry*>(AllocateMemory(sizeof(WindowEntry) * 3));
        in.windows[0] = kDefaultWindow;
        in.windows[1] = WindowEntry{0, 0, 2000, 1000};
        in.windows[2] = WindowEntry{0, 0, 99999, 99999};
        in.windowCount = 3;
        in.windowCapacity = 3;
    }
    void TearDown() override { ResetMonitorState(); }

    // The text EmitAttributes writes when going from `last` to `current`,
    // with the window corners of the last window written.
    std::string Emit(const Words& last, const Words& current) {
        InterpreterState& in = state.interp;
        in.lastPenWord = last.pen;
        in.lastLineTypeWord = last.lineType;
        in.lastWindowWord = last.window;
        // Indexes the table directly, so last.window must be below 3. Only current.window may lie
        // outside it.
        const WindowEntry& w = in.windows[last.window];
        in.lastWindowLow = WindowCorner{w.lowX, w.lowY};
        in.lastWindowHigh = WindowCorner{w.highX, w.highY};
        in.currentPenWord = current.pen;
        in.lineTypeWord = current.lineType;
        in.windowWord = current.window;
        // Position and count are rewound together, so the result holds this call's text alone. The
        // text has no terminator; its length comes from count.
        state.output.writePos = state.output.start;
        state.output.count = 0;
        EmitAttributes();
        return std::string(reinterpret_cast<const char*>(state.output.start),
                           static_cast<size_t>(state.output.count));
    }
};

TEST_F(AttributeEmission, WritesTheChangedGroups) {
    const AttributeCase cases[] = {
        {"nothing set", {}, {}, ""},
        {"pen after the reset", {}, {PenWord(5, 0, 8, 2, 0)}, "!5,0,*8,2,0 "},
        {"only the ! value", {PenWord(5, 0, 8, 2, 0)}, {PenWord(10, 0, 8, 2, 0)}, "!10,0, "},
        {"only the * values", {PenWord(5, 0, 8, 2, 0)}, {PenWord(5, 0, 8, 3, 7)}, "*8,3,7 "},
        {"both pen commands", {}, {PenWord(255, 15, 255, 255, 15)}, "!255,15,*255,255,15 "},
        {"plain type after none", {}, {0, LineType(3, 50)}, "L3,B5 "},
        {"plain type keeps value", {0, LineType(3, 50)}, {0, LineType(4, 50)}, "L4 "},
        {"only the value", {0, LineType(3, 40)}, {0, LineType(3, 50)}, "B5 "},
        {"back to none", {0, LineType(3, 50)}, {0, kNone}, "L0,B0 "},
        {"value under none", {0, kNone}, {0, LineType(255, 50)}, "B5 "},
        {"user-defined type", {}, {0, LineType(102, 0)}, "L100,2,10,2,3 "},
        {"user-defined type 101", {0, LineType(3, 50)}, {0, LineType(101, 0)}, "L100,1,10,2 "},
        // Another entry under the same user-defined type is written in full,
        // or the plotter would keep the old pattern.
        {"user-defined entry change",
         {0, LineType(102, 0)},
         {0, LineType(102, 1)},
         "L100,2,4,5,6 "},
        // Beyond the table the low bits are a "B" value: the plain form.
        {"index outside the table", {}, {0, LineType(102, 50)}, "L102,B5 "},
        {"value outside the table", {0, LineType(99, 40)}, {0, LineType(99, 50)}, "B5 "},
        {"window after the reset", {}, {0, kNone, 1}, "\\0,0 Z200,100 "},
        {"back to window 0", {0, kNone, 1}, {0, kNone, 0}, "\\-999.9,-999.9 Z9999.9,9999.9 "},
        {"only the low corner", {}, {0, kNone, 2}, "\\0,0 "},
        {"only the high corner", {0, kNone, 2}, {0, kNone, 1}, "Z200,100 "},
        {"new window, same corners", {0, kNone, 1}, {0, kNone, 1}, ""},
        {"all three groups",
         {},
         {PenWord(1, 2, 3, 4, 5), LineType(3, 50), 1},
         "!1,2,*3,4,5 L3,B5 \\0,0 Z200,100 "},
    };
    for (const AttributeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Emit(c.last, c.current), c.text);
        // Holds even for cases that write no text.
        EXPECT_EQ(state.interp.lastPenWord, c.current.pen);
        EXPECT_EQ(state.interp.lastLineTypeWord, c.current.lineType);
        EXPECT_EQ(state.interp.lastWindowWord, c.current.window);
    }
}

// The word decides whether the window group is entered, the corners decide which commands it
// writes. With both corners equal just the closing space remains, and the new word is still
// recorded.
TEST_F(AttributeEmission, ChangedWindowWordWithEqualCornersWritesTheSpaceAlone) {
    state.interp.windows[2] = WindowEntry{0, 0, 2000, 1000};  // same corners as entry 1
    EXPECT_EQ(Emit({0, kNone, 1}, {0, kNone, 2}), " ");
    EXPECT_EQ(state.interp.lastWindowWord, 2u);
}

// Index 7 is past the three entries, so both corners return to the defaults instead of reading
// beyond the table.
TEST_F(AttributeEmission, WindowIndexOutsideTheTableReadsAsTheDefault) {
    EXPECT_EQ(Emit({0, kNone, 1}, {0, kNone, 7}), "\\-999.9,-999.9 Z9999.9,9999.9 ");
}

// The second call goes straight to EmitAttributes, since Emit would overwrite the last words and
// corners that the first call recorded and that are under test here.
TEST_F(AttributeEmission, EqualWordsWriteNothingAgain) {
    Words w{PenWord(5, 0, 8, 2, 0), LineType(3, 50), 1};
    EXPECT_EQ(Emit({}, w), "!5,0,*8,2,0 L3,B5 \\0,0 Z200,100 ");
    state.output.writePos = state.output.start;
    state.output.count = 0;
    EmitAttributes();
    EXPECT_EQ(state.output.count, 0);
}

}  // namespace
