#include "translate/translation_state.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/translate/reader_fixture.h"
#include "translate/page_cycle.h"

namespace {

class TranslationStateTest : public ReaderTest {};

// What reading a page's text gives: the shape calls and flushes made while it
// was read, the text staged and held back, the attribute words its shapes are
// stamped with and what they stand for, the current point it leaves, and
// whether it selected pens.
struct PageReading {
    std::vector<std::string> shapes;
    std::vector<int32_t> flushLengths;
    std::string flushed;
    std::string staged;
    std::string trailer;
    std::vector<uint32_t> words;  // pen, line type, window
    std::pair<int32_t, int32_t> point;
    bool pensSelected = false;  // emission writes the pens only then
    // What emission writes for the words: the pens' settings, the windows'
    // corners, the user-defined line types.
    std::vector<uint32_t> pens;
    std::vector<int32_t> windows;
    std::vector<int32_t> lineTypes;

    bool operator==(const PageReading&) const = default;
};

// The reading since the given numbers of shape calls and flushes.
PageReading ReadingSince(size_t shapes, size_t flushes, size_t flushedBytes) {
    const InterpreterState& in = state.interp;
    PageReading r;
    r.shapes.assign(recordedShapes.calls.begin() + static_cast<std::ptrdiff_t>(shapes),
                    recordedShapes.calls.end());
    r.flushLengths.assign(recordedFlushes.lengths.begin() + static_cast<std::ptrdiff_t>(flushes),
                          recordedFlushes.lengths.end());
    r.flushed = recordedFlushes.bytes.substr(flushedBytes);
    r.staged = StagedText();
    r.trailer = TrailerText();
    r.words = {in.currentPenWord, in.lineTypeWord, in.windowWord};
    r.point = {in.currentX, in.currentY};
    r.pensSelected = in.penSelected;
    r.pens.assign(std::begin(in.penTable), std::end(in.penTable));
    for (int32_t i = 0; i < in.windowCount; ++i) {
        const WindowEntry& w = in.windows[i];
        r.windows.insert(r.windows.end(), {w.lowX, w.lowY, w.highX, w.highY});
    }
    for (int32_t i = 0; i < in.lineTypeCount; ++i) {
        const LineTypeEntry& t = in.lineTypes[i];
        r.lineTypes.insert(r.lineTypes.end(), {t.first, t.second, t.third});
    }
    return r;
}

// Marks where the first page ended; the page's own text is not written.
struct MarkedPages {
    int32_t written = 0;
    size_t shapes = 0;
    size_t flushes = 0;
    size_t flushedBytes = 0;

    void WritePage() {
        ++written;
        shapes = recordedShapes.calls.size();
        flushes = recordedFlushes.lengths.size();
        flushedBytes = recordedFlushes.bytes.size();
    }
    void PageBegun() {}
    bool MayGoOn() const { return true; }
};

// A page that leaves behind every kind of state: pen settings and a selected
// pen, line types (one user-defined), a window and a window corner not yet
// entered, a moved current point, echoes staged and held back.
const std::string kBusyPage =
    "IN J3!5,2*1 L100,2,5,5,5\\0,0Z1,1 M5,5D6,6 PA1 BZ0,0,0,1,1,2,1,3,4 PB2 \\2,2 ";

// Pages that depend on what a fresh job starts with: the pen table and pen, the
// default window (given again it changes nothing, any other one does), the
// line types and their table, the current point, the staging buffer's room.
const char* const kPages[] = {
    "D1,1,2,2 ",
    "M0,0 D1,1 ",
    "\\-9999,-9999Z99999,99999 D1,1,2,2 ",
    "\\0,0Z1,1 D1,1,2,2 ",
    "Z50,50 D1,1,2,2 ",
    "\\-50,-50 D1,1,2,2 ",
    "L100,2,5,5,5 D1,1 L100,2,7,7,7 D2,2 L3B25 D3,3 ",
    "!7 D1,1 J2 D2,2 *4,4,4 D3,3 ",
    "W0,0,100,100,0,3599 D5,5 )0,0,0,200,100,900,1800,0 ",
    "PC1 D1,1 H PD2 ",
    "J0 D1,1 ",
    "J3 D1,1 ",
};

TEST_F(TranslationStateTest, TheStoreIsCreatedWithTheTolerancesInItsUnits) {
    ASSERT_EQ(standInStore.inits.size(), 1u);
    EXPECT_EQ(standInStore.inits[0], (std::pair<int32_t, int32_t>{10, 60}));
}

TEST_F(TranslationStateTest, APageAfterAPageEndReadsAsTheFirstPageOfAJob) {
    std::string echoes;
    for (int i = 0; i < 300; ++i) echoes += "PE5 ";  // more than the staging buffer holds
    std::vector<std::string> pages(std::begin(kPages), std::end(kPages));
    pages.push_back(echoes + "D1,1 ");
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        SetUp();
        // The final read completes the page's last command.
        WriteAll(page);
        const PageReading fresh = ReadingSince(0, 0, 0);

        SetUp();
        MarkedPages marked;
        const std::string write = kBusyPage + "TT0 " + page;
        ASSERT_EQ(CycleThroughWrite(marked, 1, 6, Bytes(write), static_cast<int32_t>(write.size())),
                  PageCycleEnd::WriteRead);
        ASSERT_EQ(InterpretFinalData(), DataUsed);
        ASSERT_EQ(marked.written, 1);
        EXPECT_EQ(standInStore.releases, 1);
        EXPECT_EQ(standInStore.inits.size(), 2u);
        EXPECT_EQ(ReadingSince(marked.shapes, marked.flushes, marked.flushedBytes), fresh);
    }
}

// A job given up at a page end (its document closed unfinished) leaves the
// rest of its write saved and the reader's stop set; the next job reads
// neither.
TEST_F(TranslationStateTest, AJobAfterOneGivenUpAtAPageEndReadsOnlyItsOwnBytes) {
    ASSERT_EQ(Write("PA1 TT0 PB2 D9,9 PC3 "), PageEnd);
    ReleaseTranslation();
    ASSERT_EQ(InitTranslation(1, 6, true), 0);
    ResetRecordedShapes();
    // A command cut between two writes, which the reader joins.
    ASSERT_EQ(Write("PD4 D1,"), DataUsed);
    ASSERT_EQ(Write("1 PE5 "), DataUsed);
    EXPECT_EQ(InterpretFinalData(), DataUsed);
    EXPECT_EQ(StagedText(), "PD4 ");
    EXPECT_EQ(TrailerText(), "PE5 ");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"StartPath 0 0,0", "LineTo 0 0 10,10"}));
}

TEST_F(TranslationStateTest, TablesThatCannotBeObtainedHoldNothing) {
    ReleaseTranslation();
    const int64_t before = LiveAllocationCount();
    for (int64_t n = 0; n < 3; ++n) {
        FailAllocationsAfter(n);
        EXPECT_EQ(InitTranslation(1, 6, true), -3) << n;
        ClearAllocationFailure();
        EXPECT_EQ(LiveAllocationCount(), before) << n;
        // Nothing freed is still pointed at: releasing again frees nothing twice.
        ReleaseTranslation();
        EXPECT_EQ(LiveAllocationCount(), before) << n;
    }
    ASSERT_EQ(InitTranslation(1, 6, true), 0);
}

TEST_F(TranslationStateTest, AStoreThatCannotBeCreatedHoldsNothing) {
    ReleaseTranslation();
    const int64_t before = LiveAllocationCount();
    standInStore.failInit = true;
    EXPECT_EQ(InitTranslation(1, 6, true), -3);
    EXPECT_EQ(LiveAllocationCount(), before);
    ReleaseTranslation();
    EXPECT_EQ(LiveAllocationCount(), before);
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
