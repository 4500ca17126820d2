#include "translate/translation_state.h"

#include <gtest/gtest.h>

#include "tests/translate/reader_fixture.h"

namespace {

class TranslationStateTest : public ReaderTest {};

TEST_F(TranslationStateTest, TheFirstInitialisationSetsEveryGroup) {
    ASSERT_EQ(standInStore.inits.size(), 1u);
    EXPECT_EQ(standInStore.inits[0], (std::pair<int32_t, int32_t>{10, 60}));
    const InterpreterState& in = state.interp;
    EXPECT_EQ(in.windowCount, 1);
    EXPECT_EQ(in.windowCapacity, 5);
    EXPECT_EQ((std::vector<int32_t>{in.windows[0].lowX, in.windows[0].lowY, in.windows[0].highX,
                                    in.windows[0].highY}),
              (std::vector<int32_t>{-9999, -9999, 99999, 99999}));
    EXPECT_EQ(in.lineTypeCount, 0);
    EXPECT_EQ(in.lineTypeCapacity, 10);
    EXPECT_EQ(in.lineTypeWord, 0xFF000000u);
    EXPECT_EQ(in.lastLineTypeWord, 0xFF000000u);
    EXPECT_EQ(in.lastDrawLetter, 'M');
    EXPECT_EQ(state.output.capacity, 1024);
    EXPECT_EQ(state.output.phase, OutputPhase::Prologue);
    EXPECT_EQ(state.output.writePos, state.output.start);
    EXPECT_EQ(state.reader.pendingStart, nullptr);
    EXPECT_FALSE(state.reader.stopAtJoin);
}

TEST_F(TranslationStateTest, ToleranceArgumentsSaturate) {
    ReleaseTranslation();
    // Both arguments fit in 32 bits, so the overflow comes from scaling them: ten times 300000000
    // is 3000000000, above 2147483647. The result must stop at the limit and not wrap to the other
    // sign.
    ASSERT_EQ(InitTranslation(300000000, -300000000, true), 0);
    // The lowest value is written as a subtraction because 2147483648 alone is too large for an
    // int literal.
    EXPECT_EQ(standInStore.inits.back(),
              (std::pair<int32_t, int32_t>{2147483647, -2147483647 - 1}));
}

TEST_F(TranslationStateTest, APageInitialisationStartsTheDrawingStateAfresh) {
    // Touches pens, windows, line types and position before the page ends, so the zeros and
    // defaults expected later can come only from the new initialisation. TT0 ends the page and
    // leaves "PB2;" unread.
    const std::string write = "J3!5,2*1 L100,2,5,5,5\\0,0Z1,1 M5,5D6,6 PA1 TT0 PB2;";
    ASSERT_EQ(Write(write), PageEnd);
    EXPECT_TRUE(state.interp.penSelected);
    EXPECT_EQ(state.output.phase, OutputPhase::Trailer);
    ReleaseTranslation();
    EXPECT_EQ(standInStore.releases, 1);
    EXPECT_EQ(state.interp.windows, nullptr);
    EXPECT_EQ(state.output.trailer, nullptr);
    ASSERT_EQ(InitTranslation(1, 6, false), 0);
    const InterpreterState& in = state.interp;
    for (uint32_t pen : in.penTable) EXPECT_EQ(pen, 0u);
    EXPECT_EQ(in.currentPen, 0);
    EXPECT_FALSE(in.penSelected);
    EXPECT_EQ(in.currentX, 0);
    EXPECT_EQ(in.currentY, 0);
    EXPECT_EQ(in.lineTypeWord, 0xFF000000u);
    EXPECT_EQ(in.windowWord, 0u);
    EXPECT_EQ(in.windowCount, 1);
    EXPECT_EQ(in.lineTypeCount, 0);
    EXPECT_FALSE(in.windowChanged);
    EXPECT_EQ(state.output.phase, OutputPhase::Prologue);
    EXPECT_EQ(state.output.count, 0);
    // The rest of the write waits behind the stop.
    EXPECT_EQ(state.reader.pendingStart, state.reader.carry);
    // The four bytes are "PB2;", all that followed "TT0 " in the write.
    EXPECT_EQ(state.reader.pendingLength, 4);
    EXPECT_TRUE(state.reader.stopAtJoin);
    // The same write is handed in again, as after a page end. DataUsed instead of a second PageEnd
    // shows that its TT0 is not met again: reading resumes with the carried bytes and stops where
    // they join the new data.
    EXPECT_EQ(Write(write), DataUsed);
    EXPECT_EQ(StagedText(), "PB2 ");
    EXPECT_NE(state.reader.pendingStart, nullptr);  // ";" waits for more
}

TEST_F(TranslationStateTest, TablesThatCannotBeObtainedHoldNothing) {
    ReleaseTranslation();
    const int64_t before = LiveAllocationCount();
    // A page holds three blocks, the two tables and the carry, so n = 0, 1 and 2 make each of them
    // fail in turn. Whatever was obtained before the failure must be given back, or the live count
    // would rise above the baseline.
    for (int64_t n = 0; n < 3; ++n) {
        FailAllocationsAfter(n);
        EXPECT_EQ(InitTranslation(1, 6, true), -3) << n;
        ClearAllocationFailure();
        EXPECT_EQ(LiveAllocationCount(), before) << n;
        EXPECT_EQ(state.interp.windows, nullptr);
        EXPECT_EQ(state.interp.lineTypes, nullptr);
        EXPECT_EQ(state.reader.carry, nullptr);
    }
    ASSERT_EQ(InitTranslation(1, 6, true), 0);
}

TEST_F(TranslationStateTest, AStoreThatCannotBeCreatedHoldsNothing) {
    ReleaseTranslation();
    const int64_t before = LiveAllocationCount();
    standInStore.failInit = true;
    // The result is the same -3 as for a failed table, and the unchanged count shows that no table
    // outlives the missing store.
    EXPECT_EQ(InitTranslation(1, 6, true), -3);
    EXPECT_EQ(LiveAllocationCount(), before);
    EXPECT_EQ(state.interp.windows, nullptr);
    standInStore.failInit = false;
    ASSERT_EQ(InitTranslation(1, 6, true), 0);
}

TEST_F(TranslationStateTest, AFailedPageInitialisationKeepsTheBytesOfThePageEnd) {
    ASSERT_EQ(Write("TT0 PA1 PB2"), PageEnd);
    ReleaseTranslation();
    standInStore.failInit = true;
    EXPECT_EQ(InitTranslation(1, 6, false), -3);
    // The unread bytes lie in the reader's own carry, not in the string passed to Write, so the
    // carry has to survive both the release and the failed initialisation.
    EXPECT_EQ(state.reader.pendingStart, state.reader.carry);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.reader.pendingStart),
                          static_cast<size_t>(state.reader.pendingLength)),
              "PA1 PB2");
    standInStore.failInit = false;
}

TEST_F(TranslationStateTest, ReleaseFreesEverythingOfThePageAndAnUnusedCarry) {
    const int64_t before = LiveAllocationCount();  // tables and carry of this page
    WriteAll("D1,1 PA1 PB2 PC3 ");
    EXPECT_NE(state.output.trailer, nullptr);
    ReleaseTranslation();
    // The trailer was obtained after the baseline was taken, so it must go in addition to the
    // three blocks counted there; if it stayed, the count would be before - 2. The carry goes too
    // because no bytes are pending in it.
    EXPECT_EQ(LiveAllocationCount(), before - 3);
    EXPECT_EQ(state.reader.carry, nullptr);
    ASSERT_EQ(InitTranslation(1, 6, true), 0);
}

}  // namespace
