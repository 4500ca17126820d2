#include "translate/shape_recording.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <utility>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "paths/path_store.h"
#include "tests/paths/store_fixture.h"
#include "tests/paths/store_invariants.h"

using enum SegmentKind;

namespace {

// A fresh page with SamePoint 1 (tolerance 11).
class ShapeTest : public StoreTest {
  protected:
    // Makes the current block look as full as a page that left `room` words.
    void LeaveRoom(int32_t room) {
        // The cursor moves by just the words taken from the room, so cursor plus room still points
        // at the end of the block. The skipped words belong to no segment. The wanted room must
        // not exceed what is left, or the cursor would move back over stored words.
        state.store.cursor += state.store.room - room;
        state.store.room = room;
    }
};

struct Expected {
    SegmentKind kind;
    int32_t pen;
    Words words;
};
struct ShapeCase {
    const char* name;
    std::function<void()> draw;  // every call must return 0
    std::vector<Expected> segments;
};

// ASSERT_EQ returns from the enclosing function only, so inside a lambda it ends the lambda and
// not the test. It also requires that function to return void.
#define OK(call) ASSERT_EQ((call), 0)

TEST_F(ShapeTest, ElementsBecomeSegments) {
    EllipseSpec quarter{0, 0, 2000, 1000, 90000, 180000, 0};
    EllipseSpec turned{10, 20, 2000, 1000, 0, 90000, 90000};
    const ShapeCase cases[] = {
        {"a line shorter than the tolerance is held back",
         [] {
             // The point (1000, 5) lies 5 from the stored end, within the tolerance of 11, and
             // CloseLast does not add it either: the segment still ends at (1000, 0).
             OK(StartPath(0, P(0, 0)));
             OK(LineTo(0, 0, P(1000, 0)));
             OK(LineTo(0, 0, P(1000, 5)));
         },
         {{Polyline, 0, {{0, 0}, {1000, 0}}}}},
        {"a move within the tolerance of the end continues the path",
         [] {
             // The pen-down point (1005, 0) is itself not stored; the polyline runs from (1000, 0)
             // straight to (2000, 0).
             OK(StartPath(0, P(0, 0)));
             OK(LineTo(0, 0, P(1000, 0)));
             OK(StartPath(0, P(1005, 0)));
             OK(LineTo(0, 0, P(2000, 0)));
         },
         {{Polyline, 0, {{0, 0}, {1000, 0}, {2000, 0}}}}},
        {"a move beyond the tolerance begins a new segment",
         [] {
             OK(StartPath(0, P(0, 0)));
             OK(LineTo(0, 0, P(1000, 0)));
             OK(StartPath(0, P(1050, 0)));
             OK(LineTo(0, 0, P(2000, 0)));
         },
         {{Polyline, 0, {{0, 0}, {1000, 0}}}, {Polyline, 0, {{1050, 0}, {2000, 0}}}}},
        {"a move with another pen does not continue the path",
         [] {
             OK(StartPath(0, P(0, 0)));
             OK(LineTo(0, 0, P(1000, 0)));
             OK(StartPath(1, P(1005, 0)));
             OK(LineTo(0, 1, P(2000, 0)));
         },
         {{Polyline, 0, {{0, 0}, {1000, 0}}}, {Polyline, 1, {{1005, 0}, {2000, 0}}}}},
        {"a pen change between lines begins a new segment",
         [] {
             // The new segment repeats the old end (1000, 0) as its first point, so the drawn line
             // has no gap where the pen changes.
             OK(StartPath(0, P(0, 0)));
             OK(LineTo(0, 0, P(1000, 0)));
             OK(LineTo(0, 1, P(2000, 0)));
         },
         {{Polyline, 0, {{0, 0}, {1000, 0}}}, {Polyline, 1, {{1000, 0}, {2000, 0}}}}},
        {"an attribute change begins a new segment, even for a short line",
         [] {
             // LineTo takes the attribute first and the pen second. The last line is only 5 long,
             // but it opens a segment and so is stored instead of held back.
             OK(StartPath(0, P(0, 0)));
             OK(LineTo(0, 0, P(1000, 0)));
             OK(LineTo(1, 0, P(1005, 0)));
         },
         {{Polyline, 0, {{0, 0}, {1000, 0}}}, {Polyline, 0, {{1000, 0}, {1005, 0}}}}},
        {"at the start of a page no line is too short",
         [] {
             // A line of zero length keeps both of its equal points, so a dot at the start of a
             // page is not lost.
             OK(StartPath(0, P(0, 0)));
             OK(LineTo(0, 0, P(0, 0)));
         },
         {{Polyline, 0, {{0, 0}, {0, 0}}}}},
        {"a move near a held-back point continues the path",
         [] {
             OK(StartPath(0, P(0, 0)));
             OK(LineTo(0, 0, P(1000, 0)));
             OK(LineTo(0, 0, P(1008, 0)));
             OK(StartPath(0, P(1016, 0)));  // 16 from the end, 8 from the held-back point
             OK(LineTo(0, 0, P(2000, 0)));
         },
         {{Polyline, 0, {{0, 0}, {1000, 0}, {2000, 0}}}}},
        {"a stored point drops the held-back one",
         [] {
             OK(StartPath(0, P(0, 0)));
             OK(LineTo(0, 0, P(1000, 0)));
             OK(LineTo(0, 0, P(1000, 5)));
             OK(LineTo(0, 0, P(2000, 0)));
             OK(StartPath(0, P(1005, 0)));  // near (1000, 5), but that was given up
             OK(LineTo(0, 0, P(3000, 0)));
         },
         {{Polyline, 0, {{0, 0}, {1000, 0}, {2000, 0}}}, {Polyline, 0, {{1005, 0}, {3000, 0}}}}},
        {"a short line after a continuing pen-down gives up the pen-down point",
         [] {
             // The circle ends at (1000, 0), and the pen-down at 1005 continues from there. The
             // line to 1010 is too short to store, and after it the next line starts at the
             // circle's end and not at 1005. Without that short line the pen-down point is kept,
             // as the case with pen 2 below shows.
             OK(AddCircle(0, P(0, 0), 1000));
             OK(StartPath(0, P(1005, 0)));
             OK(LineTo(0, 0, P(1010, 0)));
             OK(LineTo(0, 0, P(2000, 0)));
         },
         {{Circle, 0, {{1000, 0}, {-1000, 0}, {1000, 0}}}, {Polyline, 0, {{1000, 0}, {2000, 0}}}}},
        {"a circle, then a line from its point at angle 0",
         [] {
             // A circle is stored as its point at angle 0, the opposite point and the first point
             // again, here (100, 0), (-100, 0), (100, 0). The line therefore starts at (100, 0)
             // and not at the centre.
             OK(AddCircle(0, P(0, 0), 100));
             OK(LineTo(0, 0, P(200, 0)));
         },
         {{Circle, 0, {{100, 0}, {-100, 0}, {100, 0}}}, {Polyline, 0, {{100, 0}, {200, 0}}}}},
        {"a pen-down near a curve's end begins the next line there",
         [] {
             OK(AddCircle(2, P(0, 0), 100));
             OK(StartPath(2, P(105, 0)));
             OK(LineTo(0, 2, P(500, 0)));
         },
         {{Circle, 2, {{100, 0}, {-100, 0}, {100, 0}}}, {Polyline, 2, {{105, 0}, {500, 0}}}}},
        {"arcs: start, the point at the mean angle, end",
         [] {
             // Angles are in thousandths of a degree. The expected values fit adding one half to
             // the finished coordinate and then cutting toward zero, which is why negative values
             // look one short: -1000 + 0.5 = -999.5 gives -999, and -707.1 + 0.5 = -706.6 gives
             // -706. Circle points are exact, with -1000 staying -1000.
             OK(AddArc(0, P(0, 0), 1000, 0, 90000));
             OK(AddArc(0, P(0, 0), 1000, 90000, 0));
             OK(AddArc(0, P(0, 0), 1000, 0, -90000));
             OK(AddArc(0, P(0, 0), 1000, 90000, 180000));
             OK(AddArc(3, P(-500, 300), 250, 135000, 270000));
         },
         {{ThreePointArc, 0, {{1000, 0}, {707, 707}, {0, 1000}}},
          {ThreePointArc, 0, {{0, 1000}, {707, 707}, {1000, 0}}},
          {ThreePointArc, 0, {{1000, 0}, {707, -706}, {0, -999}}},
          {ThreePointArc, 0, {{0, 1000}, {-706, 707}, {-999, 0}}},
          {ThreePointArc, 3, {{-676, 477}, {-730, 204}, {-499, 50}}}}},
        {"a Bezier keeps its control points, and a line follows from P3",
         [] {
             OK(AddBezier(1, P(0, 0), P(10, 10), P(20, 10), P(30, 0)));
             OK(LineTo(0, 1, P(500, 0)));
         },
         {{Bezier, 1, {{0, 0}, {10, 10}, {20, 10}, {30, 0}}}, {Polyline, 1, {{30, 0}, {500, 0}}}}},
        {"ellipse arcs: end points, parameters, rotation",
         [quarter, turned] {
             // The six words are the start point, the centre, the radii, the start and end
             // parameters, the rotation paired with 0, and the end point. For the turned ellipse,
             // parameter 0 gives (2000, 0), which the rotation by 90 degrees takes to (0, 2000)
             // and the centre to (10, 2020).
             OK(AddEllipse(0, quarter));
             OK(AddEllipse(0, turned));
         },
         {{EllipseArc, 0, {{0, 1000}, {0, 0}, {2000, 1000}, {90000, 180000}, {0, 0}, {-1999, 0}}},
          {EllipseArc,
           0,
           {{10, 2020}, {10, 20}, {2000, 1000}, {0, 90000}, {90000, 0}, {-989, 20}}}}},
        {"coordinates beyond the int32 range saturate",
         [] {
             // Only the coordinate that overflows is clamped: INT_MAX - 5 + 100 becomes INT_MAX,
             // while the opposite point INT_MAX - 105 stays exact. The 201 in the arc's end is the
             // radius times a computed sine of 180 degrees that is about 1e-7 off zero, which
             // shows only at a radius this large.
             OK(AddCircle(0, P(INT_MAX - 5, 0), 100));
             OK(AddCircle(0, P(INT_MIN + 5, 7), 100));
             OK(AddArc(0, P(INT_MAX - 10, 0), INT_MAX, 0, 180000));
             OK(AddEllipse(0, EllipseSpec{INT_MAX, INT_MIN, INT_MAX, INT_MAX, 0, 180000, 0}));
         },
         {{Circle, 0, {{INT_MAX, 0}, {INT_MAX - 105, 0}, {INT_MAX, 0}}},
          {Circle, 0, {{INT_MIN + 105, 7}, {INT_MIN, 7}, {INT_MIN + 105, 7}}},
          {ThreePointArc, 0, {{INT_MAX, 0}, {INT_MAX, INT_MAX}, {-9, 201}}},
          {EllipseArc,
           0,
           {{INT_MAX, -INT_MAX},
            {INT_MAX, INT_MIN},
            {INT_MAX, INT_MAX},
            {0, 180000},
            {0, 0},
            {0, -2147483446}}}}},
    };
    for (const ShapeCase& c : cases) {
        ResetMonitorState();
        ASSERT_EQ(InitPathStore(10, 60), 0);
        c.draw();
        // A failed OK has left only the lambda, so the test has to stop here itself.
        if (HasFatalFailure()) return;
        ASSERT_EQ(CloseLast(), 0);
        // After CloseLast the count stands one past the last closed segment, hence the added 1.
        ASSERT_EQ(state.store.segmentCount, int32_t(c.segments.size()) + 1) << c.name;
        for (size_t i = 0; i < c.segments.size(); ++i) {
            const Segment& g = SegmentAt(int32_t(i) + 1);
            EXPECT_EQ(SegmentKindOf(g), c.segments[i].kind) << c.name << " segment " << i + 1;
            EXPECT_EQ(SegmentPen(g), c.segments[i].pen) << c.name << " segment " << i + 1;
            EXPECT_EQ(WordsOf(int32_t(i) + 1), c.segments[i].words)
                << c.name << " segment " << i + 1;
        }
        ExpectStoreConsistent();
        ReleasePathStore();
    }
}

// A ring is marked by a last segment of 0. The line begins on the circle's own point, yet it must
// not be joined to the ring, so it gets a chain with first and last both 2.
TEST_F(ShapeTest, CircleIsARingAndTheLineAfterItAChainOfItsOwn) {
    OK(AddCircle(0, P(0, 0), 100));
    OK(LineTo(0, 0, P(200, 0)));
    ASSERT_EQ(CloseLast(), 0);
    ASSERT_EQ(state.store.chainCount, 2);
    EXPECT_EQ(state.store.chains[0].first, 1);
    EXPECT_EQ(state.store.chains[0].last, 0);
    EXPECT_EQ(state.store.chains[1].first, 2);
    EXPECT_EQ(state.store.chains[1].last, 2);
}

TEST_F(ShapeTest, PenStateFollowsTheElements) {
    EXPECT_EQ(state.store.penState, PenState::Up);
    OK(StartPath(0, P(0, 0)));
    OK(LineTo(0, 0, P(1000, 0)));
    EXPECT_EQ(state.store.penState, PenState::InLine);
    OK(LineTo(0, 0, P(1003, 0)));  // held back: unchanged
    EXPECT_EQ(state.store.penState, PenState::InLine);
    EXPECT_TRUE(state.store.deferredValid);
    // The point is 6 from the stored end and 3 from the held-back one. The move uses up the
    // held-back point, so deferredValid drops and startFromDeferred records where the path
    // continues.
    OK(StartPath(0, P(1006, 0)));  // continues: unchanged
    EXPECT_EQ(state.store.penState, PenState::InLine);
    EXPECT_FALSE(state.store.deferredValid);
    EXPECT_TRUE(state.store.startFromDeferred);
    OK(AddBezier(0, P(0, 0), P(1, 1), P(2, 1), P(3, 0)));
    EXPECT_EQ(state.store.penState, PenState::AfterCurve);
    OK(StartPath(0, P(5000, 0)));
    EXPECT_EQ(state.store.penState, PenState::Up);
}

// Which elements open a new point block at a given room.
TEST_F(ShapeTest, ElementOpensABlockOnlyBelowItsThreshold) {
    // An ellipse arc needs exactly its six words. The others open a new block with one word more
    // to spare: a Bezier has four words but needs room for 5, arcs and circles have three and need
    // 4, and a new line has two and needs 3.
    struct Case {
        const char* name;
        int32_t room;
        std::function<int32_t()> add;
        bool newBlock;
    } cases[] = {
        {"ellipse at 6", 6,
         [] {
             return AddEllipse(0, EllipseSpec{0, 0, 10, 10, 0, 9000, 0});
         },
         false},
        {"ellipse at 5", 5,
         [] {
             return AddEllipse(0, EllipseSpec{0, 0, 10, 10, 0, 9000, 0});
         },
         true},
        {"Bezier at 5", 5, [] { return AddBezier(0, P(0, 0), P(1, 1), P(2, 1), P(3, 0)); }, false},
        {"Bezier at 4", 4, [] { return AddBezier(0, P(0, 0), P(1, 1), P(2, 1), P(3, 0)); }, true},
        {"arc at 4", 4, [] { return AddArc(0, P(0, 0), 100, 0, 9000); }, false},
        {"arc at 3", 3, [] { return AddArc(0, P(0, 0), 100, 0, 9000); }, true},
        {"circle at 4", 4, [] { return AddCircle(0, P(0, 0), 100); }, false},
        {"circle at 3", 3, [] { return AddCircle(0, P(0, 0), 100); }, true},
        {"line at 3", 3, [] { return LineTo(0, 0, P(500, 0)); }, false},
        {"line at 2", 2, [] { return LineTo(0, 0, P(500, 0)); }, true},
    };
    for (const Case& c : cases) {
        ResetMonitorState();
        ASSERT_EQ(InitPathStore(10, 60), 0);
        LeaveRoom(c.room);
        PackedPoint* before = state.store.cursor;
        ASSERT_EQ(c.add(), 0) << c.name;
        EXPECT_EQ(state.store.blockCount, c.newBlock ? 2 : 1) << c.name;
        // Without a new block the segment starts at the old cursor; with one it starts at the
        // first word of the second block, and the words left in the first stay unused.
        EXPECT_EQ(SegmentAt(1).data, c.newBlock ? state.store.blocks[1] : before) << c.name;
        EXPECT_EQ(state.store.cursor, SegmentAt(1).data + SegmentWordCount(SegmentAt(1))) << c.name;
        ReleasePathStore();
    }
}

TEST_F(ShapeTest, FullBlockClosesTheLineWithItsTrueEndAndGoesOnInTheNext) {
    OK(StartPath(0, P(0, 0)));
    int32_t x = 0;
    while (state.store.room >= 3) OK(LineTo(0, 0, P(x += 100, 0)));
    // The first line stores two words and later ones a single word, so 16381 lines fill 16382 of
    // the block's 16384 words and x reaches 1638100.
    EXPECT_EQ(state.store.room, 2);
    EXPECT_EQ(SegmentWordCount(SegmentAt(1)), 16382u);
    const int32_t end = x;
    OK(LineTo(0, 0, P(x += 100, 0)));
    EXPECT_EQ(state.store.blockCount, 2);
    ASSERT_EQ(CloseLast(), 0);
    // Both segments belong to one chain, and the second repeats the end point, so the block
    // boundary does not break the line.
    ASSERT_EQ(state.store.chainCount, 1);
    EXPECT_EQ(state.store.chains[0].first, 1);
    EXPECT_EQ(state.store.chains[0].last, 2);
    EXPECT_EQ(SegmentAt(1).data, state.store.blocks[0]);
    EXPECT_EQ(SegmentAt(2).data, state.store.blocks[1]);
    EXPECT_EQ(WordsOf(2), (Words{{end, 0}, {x, 0}}));
    EXPECT_EQ(WordsOf(1).back(), (std::pair<int32_t, int32_t>{end, 0}));
}

TEST_F(ShapeTest, WithEveryBlockInUseShapesThatNeedOneAreRefused) {
    // A page starts with one block, and leaving no room makes each of these 511 circles open
    // another, which gives 512.
    for (int32_t i = 1; i < 512; ++i) {
        LeaveRoom(0);
        OK(AddCircle(0, P(i * 1000, 0), 100));
    }
    ASSERT_EQ(state.store.blockCount, 512);
    // Three words are too few for any of the curves but enough for a new line, so the same block
    // can refuse and accept.
    LeaveRoom(3);
    const PackedPoint* cursor = state.store.cursor;
    const int32_t segments = state.store.segmentCount;
    EXPECT_EQ(AddCircle(0, P(0, 0), 10), -3);
    EXPECT_EQ(AddArc(0, P(0, 0), 10, 0, 9000), -3);
    EXPECT_EQ(AddBezier(0, P(0, 0), P(1, 1), P(2, 1), P(3, 0)), -3);
    EXPECT_EQ(AddEllipse(0, EllipseSpec{0, 0, 10, 10, 0, 9000, 0}), -3);
    EXPECT_EQ(state.store.cursor, cursor);
    EXPECT_EQ(state.store.segmentCount, segments);
    EXPECT_EQ(state.store.blockCount, 512);
    // What still fits is still taken.
    OK(LineTo(0, 0, P(0, 9000)));
    EXPECT_EQ(state.store.room, 1);
    EXPECT_EQ(LineTo(0, 0, P(0, 10000)), -3);
    // The line starts at the last accepted circle's point, 511 * 1000 + 100 = 511100. The refused
    // curves did not move the current position.
    EXPECT_EQ(WordsOf(state.store.segmentCount), (Words{{511100, 0}, {0, 9000}}));
    ExpectStoreConsistent();
}

TEST_F(ShapeTest, BlockThatCannotBeHadRefusesTheShapeAndTheNextOneRetries) {
    OK(StartPath(0, P(0, 0)));
    OK(LineTo(0, 0, P(1000, 0)));
    // The line is still open here, and with two words left both a circle and a further line point
    // need a new block, which the failing allocation denies.
    LeaveRoom(2);
    const int64_t live = LiveAllocationCount();
    FailAllocationsAfter(0);
    EXPECT_EQ(AddCircle(0, P(0, 0), 10), -3);
    EXPECT_EQ(LineTo(0, 0, P(2000, 0)), -3);
    ClearAllocationFailure();
    EXPECT_EQ(LiveAllocationCount(), live);
    EXPECT_EQ(state.store.blockCount, 1);
    EXPECT_EQ(state.store.segmentCount, 1);
    EXPECT_EQ(WordsOf(1), (Words{{0, 0}, {1000, 0}}));

    // The retry starts again from (1000, 0), since the refused line to the same target did not
    // advance the position.
    OK(LineTo(0, 0, P(2000, 0)));
    EXPECT_EQ(state.store.blockCount, 2);
    EXPECT_EQ(WordsOf(2), (Words{{1000, 0}, {2000, 0}}));
}

TEST_F(ShapeTest, ChainArrayThatCannotGrowRefusesTheShapeAndKeepsTheStore) {
    // The last circle is still open, so 8097 circles make 8096 chains and fill the chain array
    // exactly. The next shape must first close that circle, which needs the array to grow; this
    // failure returns -2, where a missing block or segment gives -3.
    for (int32_t i = 0; i < 8097; ++i) OK(AddCircle(0, P(i * 1000, 0), 100));
    ASSERT_EQ(state.store.chainCount, 8096);
    const PackedPoint* cursor = state.store.cursor;
    FailAllocationsAfter(0);
    EXPECT_EQ(AddCircle(0, P(0, 50000), 100), -2);
    ClearAllocationFailure();
    EXPECT_EQ(state.store.cursor, cursor);
    EXPECT_EQ(state.store.segmentCount, 8097);
    EXPECT_EQ(state.store.chainCapacity, 8096);
    ExpectStoreConsistent();  // circle 8097 is still the open segment
    EXPECT_EQ(WordsOf(8097), (Words{{8096100, 0}, {8095900, 0}, {8096100, 0}}));

    OK(LineTo(0, 0, P(0, 90000)));
    ASSERT_EQ(CloseLast(), 0);
    // The line closes circle 8097 into the doubled array, and CloseLast adds the line's own chain
    // as number 8098.
    EXPECT_EQ(state.store.chainCount, 8098);
    EXPECT_EQ(state.store.chainCapacity, 16192);
    EXPECT_EQ(state.store.chains[8096].first, 8097);
    ExpectStoreConsistent();
    EXPECT_EQ(WordsOf(8098), (Words{{8096100, 0}, {0, 90000}}));
}

TEST_F(ShapeTest, SegmentArrayThatCannotGrowRefusesTheShapeAndTheLineGoesOn) {
    // With the line as segment 16383, the segment array of capacity 16384 is at its limit, because
    // numbering starts at 1; one more segment forces it to double.
    for (int32_t i = 0; i < 16382; ++i) OK(AddCircle(0, P(i * 1000, 0), 100));
    // The line opens a fresh block, so that all the circle after it needs is
    // the segment array's growth.
    LeaveRoom(0);
    OK(StartPath(0, P(0, 100000)));
    OK(LineTo(0, 0, P(1000, 100000)));  // segment 16383, in line
    const int64_t live = LiveAllocationCount();
    const int32_t blocks = state.store.blockCount;
    FailAllocationsAfter(0);
    EXPECT_EQ(AddCircle(0, P(0, 0), 10), -3);
    ClearAllocationFailure();
    EXPECT_EQ(LiveAllocationCount(), live);
    EXPECT_EQ(state.store.blockCount, blocks);
    EXPECT_EQ(state.store.segmentCount, 16383);
    EXPECT_EQ(state.store.segmentCapacity, 16384);
    EXPECT_FALSE(HasOpenSegment());
    ExpectStoreConsistent();

    // The refused circle closed the line into its chain: the next point begins
    // a segment of its own at the line's end instead of growing the closed one.
    OK(LineTo(0, 0, P(2000, 100000)));
    EXPECT_EQ(state.store.segmentCount, 16384);
    EXPECT_EQ(state.store.segmentCapacity, 32768);
    ASSERT_EQ(CloseLast(), 0);
    EXPECT_EQ(WordsOf(16383), (Words{{0, 100000}, {1000, 100000}}));
    EXPECT_EQ(WordsOf(16384), (Words{{1000, 100000}, {2000, 100000}}));
    // Although the line was closed and reopened as a second segment, both parts end up in the same
    // chain, which now ends at the new point.
    const Chain& line = state.store.chains[state.store.chainCount - 1];
    EXPECT_EQ(line.first, 16383);
    EXPECT_EQ(line.last, 16384);
    EXPECT_EQ(line.end, P(2000, 100000));
    ExpectStoreConsistent();
}

}  // namespace
