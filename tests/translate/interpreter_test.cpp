/*
 * Feeds command text to the interpreter and checks where it ends up: in recorded shape calls, in
 * echo text that is staged before drawing or held in a trailer after it, and in the pen, line type
 * and window words of state.interp. Parameters are kept in tenths, so "D1,1" arrives as 10,10. A
 * Write can stop early: StoreRefused drops its rest, WriteDeferred carries the rest to the next
 * write, and PageEnd carries it over ReleaseTranslation and InitTranslation, after which the same
 * write is made again.
 */
#include "translate/interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/translate/reader_fixture.h"

namespace {

using Strings = std::vector<std::string>;

class InterpreterTest : public ReaderTest {};

struct DrawCase {
    const char* input;
    Strings calls;
};

// The pen comes first in StartPath and second in LineTo, whose first number is 1 for the line
// after "!5". An odd last coordinate is dropped, and J16 and J-1 leave pen 0 selected. "W" from 0
// to 3600 becomes a circle, to 3599 an arc, with angles multiplied by 100: 3599 gives 359900. A
// leading 1 in ")" and "BZ" adds a line to the point that follows it.
TEST_F(InterpreterTest, DrawingCommandsBecomeShapeCalls) {
    const DrawCase cases[] = {
        {"M100,100D100,100 ", {}},
        {"M5,5D ", {"StartPath 0 50,50"}},
        {"M1,1D2,2,3,3D4,4 ",
         {"StartPath 0 10,10", "LineTo 0 0 20,20", "LineTo 0 0 30,30", "LineTo 0 0 40,40"}},
        {"D1,1,2 ", {"StartPath 0 0,0", "LineTo 0 0 10,10"}},
        {"M1,1D2,2H D3,3 ",
         {"StartPath 0 10,10", "LineTo 0 0 20,20", "StartPath 0 20,20", "LineTo 0 0 30,30"}},
        {"!5D1,1 ", {"StartPath 0 0,0", "LineTo 1 0 10,10"}},
        {"J2D1,1J3D2,2 ", {"StartPath 2 0,0", "LineTo 0 2 10,10", "LineTo 0 3 20,20"}},
        {"J16D1,1J-1D2,2 ", {"StartPath 0 0,0", "LineTo 0 0 10,10", "LineTo 0 0 20,20"}},
        {"W0,0,100,100,0,3600 ", {"AddCircle 0 0,0 1000"}},
        {"W0,0,100,100,0,3599 ", {"AddArc 0 0,0 1000 0 359900"}},
        {"W0,0,100,100,900,0 ", {"AddArc 0 0,0 1000 90000 0"}},
        {"W0,0,100,100,0 ", {}},
        {"M1,1)1,0,0,200,100,900,1800,0 ",
         {"StartPath 0 10,10", "LineTo 0 0 0,0", "AddEllipse 0 0,0 2000 1000 90000 180000 0"}},
        {")0,0,0,200,100,900,1800,0 ", {"AddEllipse 0 0,0 2000 1000 90000 180000 0"}},
        {"M1,1BZ1,0,0,1,1,2,1,3,0 ",
         {"StartPath 0 10,10", "LineTo 0 0 0,0", "AddBezier 0 0,0 10,10 20,10 30,0"}},
        {"BZ1,0,0,1,1,2,1,3,0 ", {"AddBezier 0 0,0 10,10 20,10 30,0"}},
        {"BZ1,0,0,1,1,2,1,3 ", {}},
    };
    for (const DrawCase& c : cases) {
        // Each row needs a fresh state; otherwise the pen, current point and recorded calls of the
        // row before would still be there.
        SetUp();
        WriteAll(c.input);
        EXPECT_EQ(Calls(), c.calls) << c.input;
    }
}

// Results are cut toward zero, not rounded. A radius of 1000 at 3600 yields 999 because the
// product with the cosine falls just short of 1000; at 3599 the sine gives about -1.7, hence -1.
// "BZ" ends at its last point, and a "W" with five parameters leaves the point where it was.
TEST_F(InterpreterTest, TheCurrentPointFollowsArcsWithTheGivenAngleFactor) {
    const std::pair<const char*, std::pair<int32_t, int32_t>> cases[] = {
        {"W0,0,100,100,0,3600 ", {999, 0}},
        {"W0,0,100,100,0,3599 ", {999, -1}},
        {")0,0,0,200,100,900,1800,0 ", {-1999, 0}},
        {"BZ0,0,0,1,1,2,1,3,4 ", {30, 40}},
        {"W0,0,100,100,0 ", {0, 0}},
    };
    for (const auto& [input, point] : cases) {
        SetUp();
        WriteAll(input);
        EXPECT_EQ(state.interp.currentX, point.first) << input;
        EXPECT_EQ(state.interp.currentY, point.second) << input;
    }
}

// PA1 is held back after the first line. The incomplete "W" draws nothing, yet it counts as
// drawing and so drops PA1; only PB2, which comes after it, is held.
TEST_F(InterpreterTest, ADrawingCommandWithTooFewParametersStillEndsTheTrailer) {
    WriteAll("D1,1 PA1 W0,0,100,100,0 PB2 ");
    EXPECT_EQ(state.output.phase, OutputPhase::Trailer);
    EXPECT_EQ(TrailerText(), "PB2 ");
}

TEST_F(InterpreterTest, EchoesBeforeDrawingAreStagedAndAfterDrawingHeldBack) {
    WriteAll("IN PA1.5,2.7 VS12.5 D1,1 H SP1 ");
    EXPECT_EQ(StagedText(), "IN PA1,2 VS12 ");
    EXPECT_EQ(TrailerText(), "H SP1 ");
}

TEST_F(InterpreterTest, OnlyEchoesBeforeTheFirstDrawingReachThePortAsTheBufferFills) {
    std::string before;
    for (int i = 0; i < 300; ++i) before += "PA1 ";  // 1200 bytes of echo
    std::string after;
    for (int i = 0; i < 300; ++i) after += "PB2 ";
    WriteAll(before + "D1,1 " + after + "M0,0 D5,5 ");
    EXPECT_EQ(recordedFlushes.lengths, std::vector<int32_t>{1024});
    EXPECT_EQ(recordedFlushes.bytes, before.substr(0, 1024));
    EXPECT_EQ(StagedText(), before.substr(1024));
    EXPECT_EQ(state.output.phase, OutputPhase::Drawing);
}

struct WordCase {
    const char* input;
    uint32_t lineTypeWord;
};

// The top byte is the type, 0xFF when none is set. Below it stands the "B" value in tenths, so B25
// gives 250 or 0xFA, or the table index of a user-defined type. Such a type t is stored as 100 +
// t: 2 gives 102 or 0x66. Only the low byte is kept, so 256 gives 356 and then 100 or 0x64, while
// 155 would give 255, the mark for none, and is ignored.
TEST_F(InterpreterTest, LineTypeWords) {
    const WordCase cases[] = {
        {"L3B25 ", 0x030000FAu},
        {"B25 ", 0xFF0000FAu},
        {"L100,2,5,5,5 ", 0x66000000u},
        {"L100,2,5,5,5L100,2,5,5,5 ", 0x66000000u},
        {"L100,1,5,5,5 ", 0x65000000u},
        {"L100,2,5,5 ", 0x66000000u},
        {"L100,2,5 ", 0xFF000000u},
        // Plain types of 99 and more are ignored, and so are negative ones whose
        // low byte would read back as a user-defined type; the others keep their
        // low byte.
        {"L3L99 ", 0x03000000u},
        {"L3L256 ", 0x03000000u},
        {"L3L-2 ", 0x03000000u},
        {"L3L-157 ", 0x03000000u},
        {"L3L-254 ", 0x02000000u},
        {"L3B7L-1 ", 0xFF000046u},
        // A "B" under a user-defined type is ignored; a plain type after one
        // starts with a "B" value of 0.
        {"L100,2,5,5,5B7 ", 0x66000000u},
        {"L100,2,5,5,5L3 ", 0x03000000u},
        {"B7L3 ", 0x03000046u},
        // User-defined types whose 100 + t (low byte) would not read back as one
        // are ignored; the others keep the low byte.
        {"L100,-1,1,1 ", 0x63000000u},
        {"L100,155,1,1 ", 0xFF000000u},
        {"L100,-2,1,1 ", 0xFF000000u},
        {"L100,256,1,1 ", 0x64000000u},
        {"L100,-102,1,1 ", 0xFE000000u},
        {"L ", 0xFF000000u},
    };
    for (const WordCase& c : cases) {
        SetUp();
        WriteAll(c.input);
        EXPECT_EQ(state.interp.lineTypeWord, c.lineTypeWord) << c.input;
    }
}

// The third command finds entry 0 again. Type 1 stores 0 as its third value although the command
// gives a 5 there. The last word is 103 or 0x67 with index 2.
TEST_F(InterpreterTest, UserDefinedLineTypesAreStoredOnce) {
    WriteAll("L100,2,5,5,5 L100,1,5,5,5 L100,2,5,5,5 L100,3,1,2 ");
    ASSERT_EQ(state.interp.lineTypeCount, 3);
    const LineTypeEntry* t = state.interp.lineTypes;
    EXPECT_EQ((std::vector<int32_t>{t[0].first, t[0].second, t[0].third}),
              (std::vector<int32_t>{50, 50, 50}));
    EXPECT_EQ((std::vector<int32_t>{t[1].first, t[1].second, t[1].third}),
              (std::vector<int32_t>{50, 50, 0}));
    EXPECT_EQ((std::vector<int32_t>{t[2].first, t[2].second, t[2].third}),
              (std::vector<int32_t>{10, 20, 0}));
    EXPECT_EQ(state.interp.lineTypeWord, 0x67000002u);
}

// The first value differs in each command, so each needs a new entry. The table grows from 10 to
// 60 while storing the tenth, when one slot is still unused.
TEST_F(InterpreterTest, TheTenthLineTypeGrowsTheTable) {
    std::string input;
    for (int i = 1; i <= 10; ++i) input += "L100,2," + std::to_string(i) + ",1,1 ";
    WriteAll(input);
    EXPECT_EQ(state.interp.lineTypeCount, 10);
    EXPECT_EQ(state.interp.lineTypeCapacity, 60);
    EXPECT_EQ(state.interp.lineTypeWord, 0x66000009u);
}

TEST_F(InterpreterTest, ALineTypeTableThatCannotGrowRefusesTheCommand) {
    std::string input;
    for (int i = 1; i <= 10; ++i) input += "L100,2," + std::to_string(i) + ",1,1 ";
    input += "PA1 ";
    FailAllocationsAfter(0);
    EXPECT_EQ(Write(input), StoreRefused);
    ClearAllocationFailure();
    EXPECT_EQ(state.interp.lineTypeCount, 9);
    EXPECT_EQ(state.interp.lineTypeCapacity, 10);
    EXPECT_EQ(state.interp.lineTypeWord, 0x66000008u);
    EXPECT_EQ(StagedText(), "");
    // The next write is read as usual and the table can grow then.
    EXPECT_EQ(Write("L100,2,10,1,1\x03"), DataUsed);
    EXPECT_EQ(state.interp.lineTypeWord, 0x66000009u);
}

// "\" and "Z" only note the corners and set windowChanged; the next drawing command looks the
// window up, adds it if it is new and clears the flag. Entry 0 exists from the start, so the first
// new window gets index 1.
TEST_F(InterpreterTest, WindowsAreEnteredAtTheNextDrawingCommand) {
    Write("\\0,0Z100,100 ");
    EXPECT_EQ(state.interp.windowWord, 0u);
    EXPECT_TRUE(state.interp.windowChanged);
    Write("D1,1\x03");
    ASSERT_EQ(state.interp.windowCount, 2);
    const WindowEntry& w1 = state.interp.windows[1];
    EXPECT_EQ((std::vector<int32_t>{w1.lowX, w1.lowY, w1.highX, w1.highY}),
              (std::vector<int32_t>{0, 0, 1000, 1000}));
    EXPECT_EQ(state.interp.windowWord, 1u);
    // Entry 0 is never matched: the first window again is a new entry.
    Write("\\-999.9,-999.9Z9999.9,9999.9D2,2\x03");
    ASSERT_EQ(state.interp.windowCount, 3);
    const WindowEntry& w2 = state.interp.windows[2];
    EXPECT_EQ((std::vector<int32_t>{w2.lowX, w2.lowY, w2.highX, w2.highY}),
              (std::vector<int32_t>{-9999, -9999, 99999, 99999}));
    EXPECT_EQ(state.interp.windowWord, 2u);
    Write("\\0,0Z100,100D3,3 Z1,1,1 \\1\x03");
    EXPECT_EQ(state.interp.windowCount, 3);
    EXPECT_EQ(state.interp.windowWord, 1u);
    EXPECT_FALSE(state.interp.windowChanged);
}

// After the refusal windowChanged stays set and the word keeps index 3, so the later "D5,0" enters
// the window of "Z4,1" after all, as index 4.
TEST_F(InterpreterTest, AWindowTableThatCannotGrowRefusesTheDrawingCommand) {
    for (int i = 1; i <= 3; ++i)
        Write("Z" + std::to_string(i) + ",1 D" + std::to_string(i) + ",0\x03");
    EXPECT_EQ(state.interp.windowCount, 4);
    FailAllocationsAfter(0);
    EXPECT_EQ(Write("Z4,1 D4,0 PA1 "), StoreRefused);
    EXPECT_EQ(state.interp.windowCount, 4);
    EXPECT_EQ(state.interp.windowWord, 3u);
    EXPECT_TRUE(state.interp.windowChanged);
    ClearAllocationFailure();
    EXPECT_EQ(Write("D5,0\x03"), DataUsed);
    EXPECT_EQ(state.interp.windowCount, 5);
    EXPECT_EQ(state.interp.windowCapacity, 105);
    EXPECT_EQ(state.interp.windowWord, 4u);
}

// With one parameter "!" rewrites the upper half of every pen's word; with two it changes the
// current pen only. 300 is cut to its low byte 0x2C and the 9 goes into the top nibble:
// 0x902C0000. For pen 2, "!5,3" gives 0x3005 in the upper half, and "*8,2,3" adds 0x0802 below it
// and a 3 in the second nibble.
TEST_F(InterpreterTest, PenWords) {
    WriteAll("!5 ");
    for (uint32_t pen : state.interp.penTable) EXPECT_EQ(pen, 0x00050000u);
    SetUp();
    WriteAll("!300,9 J2!5,3 *8,2,3 J4*1,2 ");
    EXPECT_EQ(state.interp.penTable[0], 0x902C0000u);
    EXPECT_EQ(state.interp.penTable[2], 0x33050802u);
    EXPECT_EQ(state.interp.penTable[4], 0x00000102u);
    EXPECT_EQ(state.interp.currentPen, 4);
    EXPECT_TRUE(state.interp.penSelected);
    WriteAll("!7 ");
    EXPECT_EQ(state.interp.penTable[0], 0x00070000u);
    EXPECT_EQ(state.interp.penTable[2], 0x00070802u);
    EXPECT_EQ(state.interp.penTable[4], 0x00070102u);
}

TEST_F(InterpreterTest, AttributeChecksCompareWithTheLastCheck) {
    // Only "D" refreshes the pen word; "W" checks with the copy of the last "D".
    WriteAll("D1,1 !5 W0,0,1,1,0,10 D2,2 D3,3 ");
    EXPECT_EQ(Calls(), (Strings{"StartPath 0 0,0", "LineTo 0 0 10,10", "AddArc 0 0,0 10 0 1000",
                                "LineTo 1 0 20,20", "LineTo 0 0 30,30"}));
}

TEST_F(InterpreterTest, ARefusedShapeDropsTheRestOfTheWrite) {
    // Calls are counted from 1 and include StartPath, so 4 is the third line, the last of the "D".
    // A refused call is recorded all the same.
    recordedShapes.refuseCall = 4;
    EXPECT_EQ(Write("D1,1,2,2,3,3 PA1 "), StoreRefused);
    EXPECT_EQ(Calls(), (Strings{"StartPath 0 0,0", "LineTo 0 0 10,10", "LineTo 0 0 20,20",
                                "LineTo 0 0 30,30"}));
    EXPECT_EQ(StagedText(), "");
    EXPECT_EQ(state.reader.pendingStart, nullptr);
    EXPECT_EQ(Write("PB1;"), DataUsed);
    EXPECT_EQ(TrailerText(), "PB1 ");
}

// Every point of a "D" is offered to the store; the command's result is that of
// its last line.
TEST_F(InterpreterTest, ADrawCommandOffersEveryPointAndReportsItsLastLine) {
    recordedShapes.refuseCall = 2;
    EXPECT_EQ(Write("D1,1,2,2,3,3 PA1;"), DataUsed);
    EXPECT_EQ(Calls(), (Strings{"StartPath 0 0,0", "LineTo 0 0 10,10", "LineTo 0 0 20,20",
                                "LineTo 0 0 30,30"}));
    EXPECT_EQ(state.interp.currentX, 30);
    EXPECT_EQ(state.interp.currentY, 30);
    EXPECT_EQ(TrailerText(), "PA1 ");
}

// TT1 is echoed as "TT0,". The carried rest ends in a lone "P", which joins the "C3" of the next
// write to make PC3. stopAtJoin stays clear because the next write brings new bytes.
TEST_F(InterpreterTest, WriteDeferredKeepsTheRestForTheNextWrite) {
    EXPECT_EQ(Write("PA1 TT1 PB2 P"), WriteDeferred);
    EXPECT_EQ(StagedText(), "PA1 TT0,");
    EXPECT_FALSE(state.reader.stopAtJoin);
    EXPECT_EQ(Write("C3;"), DataUsed);
    EXPECT_EQ(StagedText(), "PA1 TT0,PB2 PC3 ");
}

// The rest of the write is kept in the carry, and stopAtJoin marks that the repeated write must
// not be read a second time. pendingStart is null until InitTranslation points it at the carry
// again. The unfinished "PC" then waits for the "3;" of the next write.
TEST_F(InterpreterTest, APageEndStopsAndTheRepeatedCallReadsOnlyTheRest) {
    const std::string write = "PA1 TT0 PB2 D1,1 PC";
    EXPECT_EQ(Write(write), PageEnd);
    EXPECT_EQ(StagedText(), "PA1 TT0,");
    EXPECT_TRUE(state.reader.stopAtJoin);
    EXPECT_EQ(state.reader.pendingStart, nullptr);
    ReleaseTranslation();
    ASSERT_EQ(InitTranslation(1, 6, false), 0);
    EXPECT_EQ(state.reader.pendingStart, state.reader.carry);
    EXPECT_TRUE(state.reader.stopAtJoin);
    EXPECT_EQ(Write(write), DataUsed);
    EXPECT_FALSE(state.reader.stopAtJoin);
    EXPECT_EQ(StagedText(), "PB2 ");
    EXPECT_EQ(Calls(), (Strings{"StartPath 0 0,0", "LineTo 0 0 10,10"}));
    EXPECT_EQ(Write("3;"), DataUsed);
    EXPECT_EQ(TrailerText(), "PC3 ");
}

TEST_F(InterpreterTest, APageEndAtTheEndOfTheDataLeavesAnEmptyCarry) {
    // A page end is complete once the byte after it is seen: an ETX here.
    const std::string write = "PA1 TT0\x03";
    EXPECT_EQ(Write(write), PageEnd);
    EXPECT_EQ(state.reader.pendingLength, 1);
    ReleaseTranslation();
    ASSERT_EQ(InitTranslation(1, 6, false), 0);
    EXPECT_EQ(Write(write), DataUsed);
    EXPECT_EQ(StagedText(), "");
    // Without it (a separator may still be followed by a parameter) the page end
    // waits for the next write or the end of the document.
    SetUp();
    EXPECT_EQ(Write("PA1 TT0 "), DataUsed);
    EXPECT_EQ(InterpretFinalData(), PageEnd);
    EXPECT_EQ(state.reader.pendingLength, 0);
    ReleaseTranslation();
    ASSERT_EQ(InitTranslation(1, 6, false), 0);
    EXPECT_EQ(InterpretFinalData(), DataUsed);
    EXPECT_EQ(StagedText(), "");
}

TEST_F(InterpreterTest, APageEndTextThatCannotBeHeldBackIsLeftOutWhole) {
    std::string held;
    for (int i = 0; i < 127; ++i) held += "X ";  // 254 bytes: the trailer is full
    // The last space is left off because the ETX ends the final "X"; the echo adds its own space,
    // which makes 254 bytes again.
    EXPECT_EQ(Write("D1,1 " + held.substr(0, 253) + "\x03"), DataUsed);
    ASSERT_EQ(TrailerText(), held);
    FailAllocationsAfter(0);
    EXPECT_EQ(Write("TT0\x03"), PageEnd);
    ClearAllocationFailure();
    EXPECT_EQ(TrailerText(), held);
}

// The parameter must be exactly 0 or 1: 0.5 is not cut to 0, and a TT without a parameter writes
// nothing.
TEST_F(InterpreterTest, PageEndTextAndOtherTTForms) {
    const std::pair<const char*, const char*> cases[] = {
        {"TT ", ""}, {"TT2 ", ""}, {"TT0.5 ", ""}, {"T0 ", ""}, {"Y1 ", ""}, {"TT1.0 ", "TT0,"},
    };
    for (const auto& [input, text] : cases) {
        SetUp();
        WriteAll(input);
        EXPECT_EQ(StagedText(), text) << input;
    }
}

// A page end met in carried bytes keeps the bytes of the write behind them.
TEST_F(InterpreterTest, APageEndInCarriedBytesKeepsTheWaitingWrite) {
    EXPECT_EQ(Write("PA1 TT1 PB2 TT0 PC3 "), WriteDeferred);
    const std::string second = "PD4 ";
    EXPECT_EQ(Write(second), PageEnd);
    EXPECT_EQ(StagedText(), "PA1 TT0,PB2 TT0,");
    ReleaseTranslation();
    ASSERT_EQ(InitTranslation(1, 6, false), 0);
    EXPECT_EQ(Write(second), DataUsed);
    EXPECT_EQ(StagedText(), "PC3 ");
    EXPECT_EQ(InterpretFinalData(), DataUsed);
    EXPECT_EQ(StagedText(), "PC3 PD4 ");
    // Likewise for a deferring "TT1".
    SetUp();
    EXPECT_EQ(Write("PA1 TT1 PB2 TT1 PC3 "), WriteDeferred);
    EXPECT_EQ(Write("PD4 "), WriteDeferred);
    EXPECT_EQ(Write("PE5 "), DataUsed);
    EXPECT_EQ(InterpretFinalData(), DataUsed);
    EXPECT_EQ(StagedText(), "PA1 TT0,PB2 TT0,PC3 PD4 PE5 ");
}

TEST_F(InterpreterTest, AStaleStopNeverCutsOffALaterWrite) {
    const std::string write = "TT0 D1,1 D2,2 PA1";
    EXPECT_EQ(Write(write), PageEnd);
    ReleaseTranslation();
    ASSERT_EQ(InitTranslation(1, 6, false), 0);
    // The refusal comes while the carried bytes are read, before the join is reached. A flag left
    // set here would cut off the "PB" write.
    recordedShapes.refuseCall = 2;
    EXPECT_EQ(Write(write), StoreRefused);
    EXPECT_FALSE(state.reader.stopAtJoin);
    EXPECT_EQ(Write("PB"), DataUsed);
    EXPECT_EQ(Write("2 PC3;"), DataUsed);
    EXPECT_EQ(TrailerText(), "PB2 PC3 ");
}

// TT1 leaves "D2,2" in the carry with no byte to end it, so the final call has to complete it.
// With nothing left, a second final call also returns DataUsed.
TEST_F(InterpreterTest, TheFinalReadCompletesTheLastCommand) {
    EXPECT_EQ(Write("D1,1 PA1 TT1 D2,2"), WriteDeferred);
    EXPECT_EQ(InterpretFinalData(), DataUsed);
    EXPECT_EQ(Calls(), (Strings{"StartPath 0 0,0", "LineTo 0 0 10,10", "LineTo 0 0 20,20"}));
    EXPECT_EQ(state.reader.pendingStart, nullptr);
    EXPECT_EQ(InterpretFinalData(), DataUsed);
}

}  // namespace
