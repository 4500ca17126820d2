// Command text through the interpreter into the real store: the chains a page
// ends up with. FlushOutput is the recording stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "paths/path_store.h"
#include "tests/paths/store_fixture.h"
#include "tests/paths/store_invariants.h"
#include "tests/support/recording.h"
#include "translate/interpreter.h"
#include "translate/translation_state.h"

using enum SegmentKind;

namespace {

InterpretResult Interpret(const char* text) {
    return InterpretCommands(reinterpret_cast<const uint8_t*>(text),
                             static_cast<int32_t>(std::strlen(text)));
}

// A translated job's first page with SamePoint 1 and SameBlock 6.
class PageThroughTheStore : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        ResetRecordedFlushes();
        ClearAllocationFailure();
        baseline_ = LiveAllocationCount();
        ASSERT_EQ(InitTranslation(1, 6, true), 0);
    }
    void TearDown() override {
        ClearAllocationFailure();
        ReleaseTranslation();
        ResetMonitorState();
        EXPECT_EQ(LiveAllocationCount(), baseline_);
    }
    // Closes the last segment, as ordering does first.
    void ClosePage() { ASSERT_EQ(BeginSegment(state.store.segPen, Empty), 0); }
    int64_t baseline_ = 0;
};

struct ExpectedSegment {
    SegmentKind kind;
    int32_t pen;
    bool reversed;
    Words words;
};
struct ExpectedChain {
    int32_t pen;
    bool ring;
    std::vector<int32_t> walk;
};

TEST_F(PageThroughTheStore, DrawingCommandsBecomeChainsOfSegments) {
    const char* page =
        // a short line held back, a move that continues the path, a far move
        "M0,0 D100,0 D100,0.5 M100.5,0 D200,0 M300,0 D400,0 "
        // pen 1: a circle, then a line from its point at angle 0
        "J1 W0,0,10,10,0,3600 D20,0 "
        // pen 2: a square in four strokes, two of them back to front; the
        // third continues the second, the last closes the square into a ring
        "J2 M0,500 D100,500 M0,600 D100,600 M100,600 D100,500 M0,500 D0,600 "
        // pen 2 again, a new line type: an arc then a line that meets its end
        "L3 W0,-100,100,100,0,900 D0,100\x03";
    ASSERT_EQ(Interpret(page), DataUsed);
    ClosePage();

    const ExpectedSegment segments[] = {
        {Polyline, 0, false, {{0, 0}, {1000, 0}, {2000, 0}}},
        {Polyline, 0, false, {{3000, 0}, {4000, 0}}},
        {Circle, 1, false, {{100, 0}, {-100, 0}, {100, 0}}},
        {Polyline, 1, false, {{100, 0}, {200, 0}}},
        {Polyline, 2, false, {{0, 5000}, {1000, 5000}}},
        {Polyline, 2, true, {{0, 6000}, {1000, 6000}, {1000, 5000}}},
        {Polyline, 2, true, {{0, 5000}, {0, 6000}}},
        {ThreePointArc, 2, false, {{1000, -999}, {707, -292}, {0, 0}}},  // -999.5 cut toward 0
        {Polyline, 2, false, {{0, 0}, {0, 1000}}},
    };
    const int32_t count = int32_t(sizeof segments / sizeof segments[0]);
    ASSERT_EQ(state.store.segmentCount, count + 1);  // and the empty one that closed the page
    for (int32_t i = 0; i < count; ++i) {
        const Segment& g = SegmentAt(i + 1);
        EXPECT_EQ(SegmentKindOf(g), segments[i].kind) << "segment " << i + 1;
        EXPECT_EQ(SegmentPen(g), segments[i].pen) << "segment " << i + 1;
        EXPECT_EQ(SegmentReversed(g), segments[i].reversed) << "segment " << i + 1;
        EXPECT_EQ(WordsOf(i + 1), segments[i].words) << "segment " << i + 1;
    }
    EXPECT_EQ(SegmentAt(7).lineTypeWord, kNoLineTypeWord);
    EXPECT_EQ(SegmentAt(8).lineTypeWord, 0x03000000u);

    const ExpectedChain chains[] = {
        {0, false, {1}}, {0, false, {2}},      {1, true, {3}},
        {1, false, {4}}, {2, true, {5, 6, 7}}, {2, false, {8, 9}},
    };
    ASSERT_EQ(state.store.chainCount, int32_t(sizeof chains / sizeof chains[0]));
    for (int32_t i = 0; i < state.store.chainCount; ++i) {
        const Chain& c = state.store.chains[i];
        EXPECT_EQ(ChainPen(c), chains[i].pen) << "chain " << i;
        EXPECT_EQ(c.last == 0, chains[i].ring) << "chain " << i;
        EXPECT_EQ(ChainWalk(i), chains[i].walk) << "chain " << i;
    }
    ExpectStoreConsistent();
}

TEST_F(PageThroughTheStore, RefusedShapeDropsTheRestOfTheWriteAndTheNextWriteIsStored) {
    ASSERT_EQ(Interpret("M0,0 D100,0\x03"), DataUsed);
    // The current block is nearly full and no new one can be had.
    state.store.cursor += state.store.room - 3;
    state.store.room = 3;
    FailAllocationsAfter(0);
    EXPECT_EQ(Interpret("W0,0,10,10,0,3600 D300,0 D400,0\x03"), StoreRefused);
    ClearAllocationFailure();
    EXPECT_EQ(state.store.segmentCount, 1);
    EXPECT_EQ(state.store.blockCount, 1);

    // The line still fits in the old block; the circle opens the next one.
    ASSERT_EQ(Interpret("M0,500 D100,500 W0,1000,10,10,0,3600\x03"), DataUsed);
    ClosePage();
    EXPECT_EQ(state.store.blockCount, 2);
    ASSERT_EQ(state.store.segmentCount, 4);
    EXPECT_EQ(WordsOf(1), (Words{{0, 0}, {1000, 0}}));
    EXPECT_EQ(WordsOf(2), (Words{{0, 5000}, {1000, 5000}}));
    EXPECT_EQ(WordsOf(3), (Words{{100, 10000}, {-100, 10000}, {100, 10000}}));
    EXPECT_EQ(SegmentAt(2).data, state.store.blocks[0] + 16381);
    EXPECT_EQ(SegmentAt(3).data, state.store.blocks[1]);
    EXPECT_EQ(state.store.chainCount, 3);
    ExpectStoreConsistent();
}

// The current point after an ellipse arc cuts the offsets from the centre
// toward zero; the stored end point rounds the coordinate. Where the two
// differ, each must keep its own arithmetic.
TEST_F(PageThroughTheStore, CurrentPointAndStoredEndOfAnEllipseArcKeepTheirOwnArithmetic) {
    const struct {
        const char* arc;
        std::pair<int32_t, int32_t> current;
        std::pair<int32_t, int32_t> storedEnd;
    } cases[] = {
        {")0,0,0,200,100,0,900,0\x03", {0, 999}, {0, 1000}},        // 0.00, 999.99...
        {")0,0,0,200,100,0,300,0\x03", {1309, 755}, {1309, 756}},   // 1309.31, 755.93
        {")0,0,0,200,100,0,600,0\x03", {554, 960}, {555, 961}},     // 554.70, 960.77
        {")0,0,0,200,100,0,1350,0\x03", {-894, 894}, {-893, 894}},  // -894.43, 894.43
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arc);
        TearDown();
        SetUp();
        ASSERT_EQ(Interpret(c.arc), DataUsed);
        EXPECT_EQ((std::pair{state.interp.currentX, state.interp.currentY}), c.current);
        ASSERT_EQ(state.store.segmentCount, 1);
        ASSERT_EQ(SegmentKindOf(SegmentAt(1)), EllipseArc);
        const Words words = WordsOf(1);
        ASSERT_EQ(words.size(), 6u);
        EXPECT_EQ(words.back(), c.storedEnd);
        EXPECT_EQ(state.store.segEnd, PackPoint(c.storedEnd.first, c.storedEnd.second));
    }
}

}  // namespace
