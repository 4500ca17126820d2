#include "paths/path_store.h"

#include <gtest/gtest.h>

#include <climits>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "tests/paths/store_fixture.h"
#include "tests/paths/store_invariants.h"

using enum SegmentKind;

namespace {

class InitPathStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        ClearAllocationFailure();
        baseline_ = LiveAllocationCount();
    }
    void TearDown() override {
        ClearAllocationFailure();
        ReleasePathStore();
        EXPECT_EQ(LiveAllocationCount(), baseline_);
    }
    int64_t baseline_ = 0;
};

TEST_F(InitPathStoreTest, CreatesAnEmptyPage) {
    ASSERT_EQ(InitPathStore(10, 60), 0);
    const PathStore& s = state.store;
    EXPECT_TRUE(s.created);
    EXPECT_EQ(s.tolerance, 11);
    EXPECT_EQ(s.pointTolerance, 11);
    EXPECT_EQ(s.blockTolerance, 61);
    EXPECT_EQ(s.orderTolerance, 201);
    EXPECT_EQ(s.segmentCapacity, 16384);
    EXPECT_EQ(s.segmentCount, 0);
    EXPECT_EQ(s.chainCapacity, 8096);
    EXPECT_EQ(s.chainCount, 0);
    EXPECT_EQ(s.blockCount, 1);
    EXPECT_EQ(s.cursor, s.blocks[0]);
    EXPECT_EQ(s.room, 16384);
    EXPECT_FALSE(HasOpenSegment());
    EXPECT_EQ(PointX(s.segEnd), -99999);
    EXPECT_EQ(PointY(s.segEnd), -99999);
    EXPECT_EQ(s.segPen, -1);
    EXPECT_EQ(s.penState, PenState::Up);
    EXPECT_FALSE(s.deferredValid);
    EXPECT_FALSE(s.startFromDeferred);
    ASSERT_NE(s.outputScratch, nullptr);
    EXPECT_EQ(s.outputScratchValues, 32768);
    s.outputScratch[32767] = 1;  // the whole buffer is there (ASan checks)
}

// The tolerance is the setting plus one, so 10 gives 11, but the addition must not overflow:
// INT_MAX - 1 becomes INT_MAX, and INT_MAX stays as it is.
TEST_F(InitPathStoreTest, ToleranceOfAnySettingIsDefined) {
    struct Case {
        int32_t samePoint10, sameBlock10, point, block;
    } cases[] = {
        {10, 60, 11, 61},
        {0, 0, 1, 1},
        {INT_MAX, INT_MAX - 1, INT_MAX, INT_MAX},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(InitPathStore(c.samePoint10, c.sameBlock10), 0);
        EXPECT_EQ(state.store.pointTolerance, c.point) << c.samePoint10;
        EXPECT_EQ(state.store.tolerance, c.point) << c.samePoint10;
        EXPECT_EQ(state.store.blockTolerance, c.block) << c.sameBlock10;
        ReleasePathStore();
    }
}

TEST_F(InitPathStoreTest, EachFailedAllocationHoldsNothing) {
    // Round n lets n allocations succeed and fails the next one, so in the last round a failure
    // after three successes must still give those three back.
    for (int64_t n = 0; n < 4; ++n) {
        FailAllocationsAfter(n);
        EXPECT_EQ(InitPathStore(10, 60), -3) << "allocation " << n;
        ClearAllocationFailure();
        EXPECT_FALSE(state.store.created);
        EXPECT_EQ(LiveAllocationCount(), baseline_) << "allocation " << n;
        ReleasePathStore();  // harmless on a store that holds nothing
    }
    EXPECT_EQ(InitPathStore(10, 60), 0);
}

TEST_F(StoreTest, FirstSegmentClosesNothingAndCopiesTheAttributeWords) {
    state.interp.penTable[3] = 0x12345678u;
    state.interp.lineTypeWord = 0x05000019u;
    state.interp.windowWord = 2;
    ASSERT_EQ(BeginSegment(3, Circle), 0);
    const PathStore& s = state.store;
    EXPECT_EQ(s.segmentCount, 1);
    EXPECT_EQ(s.chainCount, 0);
    EXPECT_EQ(s.openSegment, 1);
    const Segment& g = SegmentAt(1);
    EXPECT_EQ(g.data, s.blocks[0]);
    EXPECT_EQ(g.next, 1);
    EXPECT_EQ(g.prev, 1);
    EXPECT_EQ(g.shape, MakeShapeWord(3, Circle));
    EXPECT_EQ(g.penWord, 0x12345678u);
    EXPECT_EQ(g.lineTypeWord, 0x05000019u);
    EXPECT_EQ(g.windowWord, 2u);
}

// A segment without words is neither closed nor replaced: the second call returns 0, but segment 1
// stays a Circle of pen 3, and pen 5 and Bezier are dropped.
TEST_F(StoreTest, SecondBeginWithoutWordsChangesNothing) {
    ASSERT_EQ(BeginSegment(3, Circle), 0);
    ASSERT_EQ(BeginSegment(5, Bezier), 0);
    EXPECT_EQ(state.store.segmentCount, 1);
    EXPECT_EQ(state.store.chainCount, 0);
    EXPECT_EQ(SegmentKindOf(SegmentAt(1)), Circle);
    EXPECT_EQ(SegmentPen(SegmentAt(1)), 3);
}

TEST_F(StoreTest, EmptyPageClosesWithPenOfNoSegment) {
    // Ordering closes a page with segPen, which is -1 when nothing was drawn.
    ASSERT_EQ(CloseLast(), 0);
    // Pen -1 must reach neither the shape bits nor the pen table, so the segment opened by this
    // call has 0 in both words.
    EXPECT_EQ(state.store.segmentCount, 1);
    EXPECT_EQ(state.store.chainCount, 0);
    EXPECT_EQ(SegmentAt(1).shape, 0u);
    EXPECT_EQ(SegmentAt(1).penWord, 0u);
}

// A distance equal to the tolerance still closes the ring. The links of a lone segment name itself
// either way, so only the chain's last tells the two apart: 0 for a ring, the segment number for
// an open chain.
TEST_F(StoreTest, SegmentWhoseEndsMeetIsARingOfOne) {
    struct Case {
        PackedPoint end;
        int32_t last;
    } cases[] = {
        {P(10, 4), 0},  // distance 11: a ring
        {P(12, 0), 1},  // distance 12: open
    };
    for (const Case& c : cases) {
        ResetMonitorState();
        ASSERT_EQ(InitPathStore(10, 60), 0);
        ASSERT_EQ(Draw(0, P(0, 0), c.end), 0);
        ASSERT_EQ(CloseLast(), 0);
        ASSERT_EQ(state.store.chainCount, 1);
        const Chain& ch = state.store.chains[0];
        EXPECT_EQ(ch.first, 1);
        EXPECT_EQ(ch.last, c.last);
        EXPECT_EQ(SegmentAt(1).next, 1);
        EXPECT_EQ(SegmentAt(1).prev, 1);
        ReleasePathStore();
    }
}

// One long path of n segments, each continuing from the last: one chain.
void DrawPath(int32_t n) {
    // After n calls, n - 1 segments are in the chain and the nth is open. Steps of 100 lie well
    // beyond the tolerance of 11, so no piece is taken for a ring.
    for (int32_t i = 0; i < n; ++i) {
        ASSERT_EQ(Draw(0, P(i * 100, 0), P(i * 100 + 100, 0)), 0) << i;
    }
}

// Growth comes when segment 16384 fills the array, not when a further one is asked for, so a free
// slot remains after a successful begin.
TEST_F(StoreTest, TakingTheLastFreeSlotGrowsAtOnce) {
    DrawPath(16383);
    EXPECT_EQ(state.store.segmentCapacity, 16384);
    ASSERT_EQ(Draw(0, P(1638300, 0), P(1638400, 0)), 0);
    EXPECT_EQ(state.store.segmentCapacity, 32768);
    EXPECT_EQ(state.store.segmentCount, 16384);
    EXPECT_EQ(state.store.openSegment, 16384);
    ASSERT_EQ(CloseLast(), 0);
    EXPECT_EQ(state.store.chainCount, 1);
    EXPECT_EQ(state.store.chains[0].last, 16384);
}

// The first growth cannot tell doubling from adding 16384; the step from 32768 to 65536 can.
TEST_F(StoreTest, LaterGrowthsDoubleTheSegmentArray) {
    DrawPath(32767);
    EXPECT_EQ(state.store.segmentCapacity, 32768);
    ASSERT_EQ(Draw(0, P(3276700, 0), P(3276800, 0)), 0);
    EXPECT_EQ(state.store.segmentCapacity, 65536);
    ASSERT_EQ(CloseLast(), 0);
    EXPECT_EQ(ChainWalk(0).size(), 32768u);
}

TEST_F(StoreTest, FailedGrowthGivesTheSlotBackAndTheNextBeginRetries) {
    DrawPath(16383);
    FailAllocationsAfter(0);
    // Segment 16383 is closed before the growth fails, and Draw then returns without touching
    // segStart or segEnd. If the segment were still marked open, the retry would close it into the
    // chain a second time.
    EXPECT_EQ(Draw(0, P(1638300, 0), P(1638400, 0)), -3);
    ClearAllocationFailure();
    // Segment 16383 was closed into the path exactly once, and nothing is open.
    EXPECT_FALSE(HasOpenSegment());
    EXPECT_EQ(state.store.segmentCount, 16383);
    EXPECT_EQ(state.store.segmentCapacity, 16384);
    ASSERT_EQ(state.store.chainCount, 1);
    EXPECT_EQ(state.store.chains[0].last, 16383);
    EXPECT_EQ(SegmentAt(16383).next, 16383);
    ExpectStoreConsistent();

    ASSERT_EQ(Draw(0, P(1638300, 0), P(1638400, 0)), 0);
    EXPECT_EQ(state.store.openSegment, 16384);
    EXPECT_EQ(state.store.segmentCapacity, 32768);
    ASSERT_EQ(CloseLast(), 0);
    EXPECT_EQ(state.store.chainCount, 1);
    EXPECT_EQ(ChainWalk(0).size(), 16384u);
    ExpectStoreConsistent();
    EXPECT_EQ(state.store.chains[0].last, 16384);
    EXPECT_EQ(PointX(state.store.chains[0].end), 1638400);
}

// Fills the chain array: 8096 chains of one segment each (every one in a
// window of its own, so nothing joins), with segment 8097 open. Then marks
// every second chain from position 1 on as absorbed, `absorbed` of them.
void FillChainArray(int32_t absorbed) {
    for (int32_t i = 0; i < 8097; ++i) {
        state.interp.windowWord = uint32_t(i);
        ASSERT_EQ(Draw(0, P(i * 100, 0), P(i * 100, 50)), 0) << i;
    }
    ASSERT_EQ(state.store.chainCount, 8096);
    ASSERT_EQ(state.store.chainCapacity, 8096);
    // A first of 0 marks a chain as absorbed. The segments of the marked chains then belong to no
    // chain, so ExpectStoreConsistent would fail after this.
    for (int32_t k = 0; k < absorbed; ++k) {
        Chain& c = state.store.chains[1 + 2 * k];
        c.first = 0;
        c.last = 0;
    }
}

// Closing segment 8097 finds the array full, which starts the compaction. With 254 absorbed, 7842
// chains stay and the new one makes 7843; with 253 absorbed, 7843 stay and the new one makes 7844.
TEST_F(StoreTest, FullChainArrayIsCompactedAndGrownOnlyWhenLittleIsFree) {
    struct Case {
        int32_t absorbed, capacity;
    } cases[] = {
        {254, 8096},   // compaction leaves 254 free: enough
        {253, 16192},  // 253 free: grown by 8096
    };
    for (const Case& c : cases) {
        ResetMonitorState();
        ASSERT_EQ(InitPathStore(10, 60), 0);
        FillChainArray(c.absorbed);
        state.interp.windowWord = 9000;
        ASSERT_EQ(Draw(0, P(0, 900000), P(0, 900100)), 0);
        const PathStore& s = state.store;
        EXPECT_EQ(s.chainCapacity, c.capacity) << c.absorbed;
        EXPECT_EQ(s.chainCount, 8096 - c.absorbed + 1) << c.absorbed;
        // The kept chains are in their old order, the new one after them.
        EXPECT_EQ(s.chains[0].first, 1);
        EXPECT_EQ(s.chains[1].first, 3);
        // Before compaction, position p holds segment p + 1. With 254 absorbed the last removed
        // position is 507, so segment 509 moves from position 508 to 254, and segment 510 follows
        // it at 255.
        EXPECT_EQ(s.chains[c.absorbed].first, 2 * c.absorbed + 1);
        EXPECT_EQ(s.chains[c.absorbed + 1].first, 2 * c.absorbed + 2);
        EXPECT_EQ(s.chains[s.chainCount - 1].first, 8097);
        ReleasePathStore();
    }
}

// A failed chain growth returns -2, where a failed segment growth returns -3. It comes before
// segment 8097 is in a chain, but after the compaction, whose result stays.
TEST_F(StoreTest, FailedChainGrowthKeepsTheSegmentOpenUntilTheNextBegin) {
    FillChainArray(253);
    state.interp.windowWord = 9000;
    FailAllocationsAfter(0);
    EXPECT_EQ(Draw(0, P(0, 900000), P(0, 900100)), -2);
    ClearAllocationFailure();
    const PathStore& s = state.store;
    EXPECT_EQ(s.chainCapacity, 8096);
    EXPECT_EQ(s.chainCount, 8096 - 253);  // compacted, nothing appended
    EXPECT_EQ(s.openSegment, 8097);
    EXPECT_EQ(s.segmentCount, 8097);
    // The word count must survive, because the next begin would not close a segment without words.
    EXPECT_EQ(SegmentWordCount(SegmentAt(8097)), 2u);

    ASSERT_EQ(Draw(0, P(0, 900000), P(0, 900100)), 0);
    EXPECT_EQ(s.chainCount, 8096 - 253 + 1);
    EXPECT_EQ(s.chains[s.chainCount - 1].first, 8097);
    EXPECT_EQ(s.openSegment, 8098);
}

TEST_F(StoreTest, ReleaseAndCreateAgainStartsAFreshPage) {
    DrawPath(3);
    ASSERT_EQ(CloseLast(), 0);
    ReleasePathStore();
    EXPECT_FALSE(state.store.created);
    EXPECT_EQ(LiveAllocationCount(), baseline_);
    ASSERT_EQ(InitPathStore(20, 60), 0);
    EXPECT_EQ(state.store.tolerance, 21);
    EXPECT_EQ(state.store.segmentCount, 0);
    EXPECT_EQ(state.store.chainCount, 0);
    EXPECT_EQ(state.store.segPen, -1);
}

}  // namespace
