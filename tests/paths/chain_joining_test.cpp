#include "paths/chain_joining.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/monitor_state.h"
#include "common/parallel.h"
#include "paths/end_rows.h"
#include "paths/path_store.h"
#include "tests/paths/store_fixture.h"
#include "tests/paths/store_invariants.h"

namespace {

using Walk = std::vector<int32_t>;

// The expected values fit the larger of two numbers: the longer side, and the longer side less an
// eighth of it plus half the shorter, with each division truncated. For (10,4) that is 10 - 1 + 2
// = 11, for (10,3) it is 10 - 1 + 1 = 10, so the longer side stands. Sides of 1600000000 would
// give 2200000000, which is capped at INT_MAX.
TEST(ApproxDistance, OctagonalEstimateWithoutOverflow) {
    struct Case {
        PackedPoint a, b;
        int32_t distance;
    } cases[] = {
        {P(0, 0), P(10, 0), 10},
        {P(0, 0), P(10, 3), 10},
        {P(0, 0), P(10, 4), 11},
        {P(0, 0), P(10, 10), 14},
        {P(0, 0), P(3, 4), 5},
        {P(10, 4), P(0, 0), 11},
        {P(-5, -5), P(5, 5), 14},
        // differences beyond the int32 range
        {P(-1000000000, 0), P(1000000000, 0), 2000000000},
        {P(INT_MIN, 0), P(INT_MAX, 0), INT_MAX},
        {P(INT_MIN, INT_MIN), P(INT_MAX, INT_MAX), INT_MAX},
        {P(-800000000, -800000000), P(800000000, 800000000), INT_MAX},
        {P(-450000000, -450000000), P(450000000, 450000000), 1237500000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApproxDistance(c.a, c.b), c.distance)
            << PointX(c.a) << "," << PointY(c.a) << " " << PointX(c.b) << "," << PointY(c.b);
    }
}

// MeetDistance returns the distance when the points meet and 0 when they do not, so coinciding
// points have to return 1. The rows fit a tolerance of 11: (11,0) still meets, (12,0) does not,
// and (10,10) is 14 away.
TEST_F(StoreTest, PointsMeetUpToExactlyTheTolerance) {
    struct Case {
        PackedPoint b;
        int32_t meet;
    } cases[] = {
        {P(0, 0), 1},  // 0 ranks with 1
        {P(1, 0), 1},    {P(10, 4), 11}, {P(11, 0), 11},
        {P(0, -11), 11}, {P(12, 0), 0},  {P(10, 10), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeetDistance(P(0, 0), c.b), c.meet) << PointX(c.b) << "," << PointY(c.b);
    }
}

// A chain of one segment, (0,0) to (1000,0), then a second segment S.
struct AttachCase {
    const char* name;
    PackedPoint sStart, sEnd;
    // Segment numbers: 1 is the segment already in the chain, 2 is S. A first of 2 means that S
    // was put in front.
    int32_t first, last;
    PackedPoint start, end;
    // Whether S is expected to be walked from its end to its start; segment 1 must keep its
    // direction in all rows.
    bool reversed;
};

TEST_F(StoreTest, SegmentIsAttachedByTheFirstCaseThatHolds) {
    // The gaps are 5, 7, 3 and 4, all within tolerance, and only one pair of ends meets in each
    // row. The chain takes over the far point of S and does not move its own: in row b the end
    // (1000,7) meets (1000,0), S is turned round, and its start (2000,0) becomes the end of the
    // chain.
    const AttachCase cases[] = {
        {"a: end meets start", P(1005, 0), P(2000, 0), 1, 2, P(0, 0), P(2000, 0), false},
        {"b: end meets end", P(2000, 0), P(1000, 7), 1, 2, P(0, 0), P(2000, 0), true},
        {"c: start meets end", P(-1000, 0), P(3, 0), 2, 1, P(-1000, 0), P(1000, 0), false},
        {"d: start meets start", P(0, -4), P(-1000, 0), 2, 1, P(-1000, 0), P(1000, 0), true},
    };
    for (const AttachCase& c : cases) {
        ResetMonitorState();
        ASSERT_EQ(InitPathStore(10, 60), 0);
        ASSERT_EQ(Draw(0, P(0, 0), P(1000, 0)), 0);
        ASSERT_EQ(Draw(0, c.sStart, c.sEnd), 0);
        ASSERT_EQ(CloseLast(), 0);
        ASSERT_EQ(state.store.chainCount, 1) << c.name;
        const Chain& ch = state.store.chains[0];
        EXPECT_EQ(ch.first, c.first) << c.name;
        EXPECT_EQ(ch.last, c.last) << c.name;
        EXPECT_EQ(ch.start, c.start) << c.name;
        EXPECT_EQ(ch.end, c.end) << c.name;
        EXPECT_EQ(SegmentReversed(SegmentAt(2)), c.reversed) << c.name;
        EXPECT_FALSE(SegmentReversed(SegmentAt(1))) << c.name;
        EXPECT_EQ(ChainWalk(0), (c.first == 1 ? Walk{1, 2} : Walk{2, 1})) << c.name;
        // The first segment of an open chain has itself as prev and the last has itself as next,
        // so a walk knows where to stop without a 0 link.
        EXPECT_EQ(SegmentAt(c.first).prev, c.first) << c.name;
        EXPECT_EQ(SegmentAt(c.last).next, c.last) << c.name;
        // Holds because the chain has just two segments: the one before the last is the first.
        EXPECT_EQ(SegmentAt(c.last).prev, c.first) << c.name;
        ExpectStoreConsistent();
        ReleasePathStore();
    }
}

TEST_F(StoreTest, EndOfTheChainIsTriedBeforeItsStart) {
    // S's end meets both ends of a short chain: appended reversed (case b).
    ASSERT_EQ(Draw(0, P(0, 0), P(20, 0)), 0);
    // The end (10,0) is 10 away from both (0,0) and (20,0), so both ends of the chain are within
    // tolerance. Trying the start first would have put segment 2 in front.
    ASSERT_EQ(Draw(0, P(200, 0), P(10, 0)), 0);
    ASSERT_EQ(CloseLast(), 0);
    const Chain& ch = state.store.chains[0];
    EXPECT_EQ(ch.first, 1);
    EXPECT_EQ(ch.last, 2);
    EXPECT_EQ(ch.end, P(200, 0));
    EXPECT_TRUE(SegmentReversed(SegmentAt(2)));
}

TEST_F(StoreTest, AttachedSegmentThatMeetsTheOtherEndClosesARing) {
    ASSERT_EQ(Draw(0, P(0, 0), P(1000, 0)), 0);
    ASSERT_EQ(Draw(0, P(1000, 0), P(500, 800)), 0);
    // (3,3) is 4 away from the chain's start by the estimate, so the ring closes although the
    // points are not equal.
    ASSERT_EQ(Draw(0, P(500, 800), P(3, 3)), 0);
    ASSERT_EQ(CloseLast(), 0);
    ASSERT_EQ(state.store.chainCount, 1);
    const Chain& ch = state.store.chains[0];
    EXPECT_EQ(ch.first, 1);
    // The 0 marks the ring. The links then run round without a self-link, and first tells only
    // where the walk begins.
    EXPECT_EQ(ch.last, 0);
    EXPECT_EQ(SegmentAt(3).next, 1);
    EXPECT_EQ(SegmentAt(1).prev, 3);
    EXPECT_EQ(ChainWalk(0), (Walk{1, 2, 3}));
    // A ring takes no more segments.
    ASSERT_EQ(Draw(0, P(1000, 0), P(2000, 0)), 0);
    ASSERT_EQ(CloseLast(), 0);
    EXPECT_EQ(state.store.chainCount, 2);
}

TEST_F(StoreTest, FirstMatchInArrayOrderTakesTheSegmentThenAbsorbsTheLaterChain) {
    // Chains 2 and 5 lie on y = 0 with a gap from 1000 to 2000 between them. The other four are
    // 10000 or more away and only take up positions, so that array order matters.
    for (int32_t i = 0; i < 6; ++i) {
        PackedPoint a = P(0, 10000 * (i + 1));
        PackedPoint b = P(1000, 10000 * (i + 1));
        if (i == 2) {
            a = P(0, 0);
            b = P(1000, 0);
        } else if (i == 5) {
            a = P(2000, 0);
            b = P(3000, 0);
        }
        ASSERT_EQ(Draw(0, a, b), 0);
    }
    // S's end meets the start of chain 5, its start the end of chain 2.
    ASSERT_EQ(Draw(0, P(1000, 5), P(2000, 5)), 0);
    ASSERT_EQ(CloseLast(), 0);
    const Chain* c = state.store.chains;
    // The count stays at 6: an absorbed chain keeps its place in the array, and the positions of
    // the others do not shift.
    ASSERT_EQ(state.store.chainCount, 6);
    EXPECT_EQ(c[2].first, 3);
    EXPECT_EQ(c[2].last, 6);
    EXPECT_EQ(c[2].start, P(0, 0));
    EXPECT_EQ(c[2].end, P(3000, 0));
    // Chain 2 comes first in the array and takes segment 7 at its end. That moves its end to
    // (2000,5), which meets the start of chain 5, and segment 6 follows.
    EXPECT_EQ(ChainWalk(2), (Walk{3, 7, 6}));
    ExpectStoreConsistent();
    EXPECT_EQ(SegmentAt(6).prev, 7);
    EXPECT_EQ(c[5].first, 0);
    EXPECT_EQ(c[5].last, 0);
}

TEST_F(StoreTest, ChainsOfOtherPensOrWindowsNeverJoin) {
    struct Case {
        const char* name;
        int32_t pen;
        uint32_t window;
    } cases[] = {{"pen", 1, 0}, {"window", 0, 1}};
    for (const Case& c : cases) {
        ResetMonitorState();
        ASSERT_EQ(InitPathStore(10, 60), 0);
        ASSERT_EQ(Draw(0, P(0, 0), P(1000, 0)), 0);
        // Set between the two draws so that only the second segment carries the other window. In
        // the pen row the value stays 0 and the pen alone differs.
        state.interp.windowWord = c.window;
        ASSERT_EQ(Draw(c.pen, P(1000, 0), P(2000, 0)), 0);
        ASSERT_EQ(CloseLast(), 0);
        EXPECT_EQ(state.store.chainCount, 2) << c.name;
        EXPECT_EQ(state.store.chains[1].first, 2) << c.name;
        EXPECT_EQ(ChainPen(state.store.chains[1]), c.pen) << c.name;
        EXPECT_EQ(state.store.chains[1].windowWord, c.window) << c.name;
        // The wider tolerance of ordering does not join them either.
        state.store.tolerance = 201;
        // The two segments share the point (1000,0), so distance cannot be what keeps them apart,
        // here or while drawing.
        JoinChain(1, 0);
        EXPECT_EQ(state.store.chains[0].last, 1) << c.name;
        ReleasePathStore();
    }
}

// JoinChain as ordering uses it: segments recorded at drawTolerance (-1: none
// meets, each is a chain of its own at position index - 1), then chain 0
// joined at tolerance 201.
struct Seg {
    PackedPoint a, b;
};
struct JoinCase {
    const char* name;
    int32_t drawTolerance;
    std::vector<Seg> segs;
    // First argument of JoinChain: 1 makes the chain grow at its end, 0 at its start.
    int32_t atEnd;
    Walk walk;  // chain 0 from first along next
    PackedPoint start, end;
    // Segment numbers, counted from 1, unlike the chain positions in absorbed. Segments not listed
    // must not be reversed.
    std::vector<int32_t> reversedSegments;
    std::vector<int32_t> absorbed;  // chain positions
};

// The search compares both ends of the later chains and takes the nearest. In the row where the
// smaller wins, the gaps from (1000,0) are 150 and 100, so segment 3 is taken although it comes
// later. A tie goes to the start: (1100,50) and (1100,-50) are both 113 away, and the chain is
// added without reversal. After a join the search goes on from the new end until nothing is within
// 201.
TEST_F(StoreTest, JoinChainAbsorbsTheNearestLaterChainEnd) {
    // clang-format off
    const JoinCase cases[] = {
        {"equal start and end: no reversal", -1,
         {{P(0, 0), P(1000, 0)}, {P(1100, 50), P(1100, -50)}},
         1, {1, 2}, P(0, 0), P(1100, -50), {}, {1}},
        {"smaller wins at a later position", -1,
         {{P(0, 0), P(1000, 0)}, {P(1150, 0), P(5000, 0)}, {P(1100, 0), P(6000, 0)}},
         1, {1, 3}, P(0, 0), P(6000, 0), {}, {2}},
        {"0 and 1 rank equal: the earlier position wins", -1,
         {{P(0, 0), P(1000, 0)}, {P(1001, 0), P(5000, 0)}, {P(1000, 0), P(1000, 9000)}},
         1, {1, 2}, P(0, 0), P(5000, 0), {}, {1}},
        {"end found at the end: reversed", -1,
         {{P(0, 0), P(1000, 0)}, {P(5000, 0), P(1100, 0)}},
         1, {1, 2}, P(0, 0), P(5000, 0), {2}, {1}},
        {"start found at the start: reversed", -1,
         {{P(0, 0), P(1000, 0)}, {P(-100, 0), P(-5000, 0)}},
         0, {2, 1}, P(-5000, 0), P(1000, 0), {2}, {1}},
        {"end found at the start", -1,
         {{P(0, 0), P(1000, 0)}, {P(-5000, 0), P(-100, 0)}},
         0, {2, 1}, P(-5000, 0), P(1000, 0), {}, {1}},
        {"repeats along the new end, and never closes a ring", -1,
         {{P(0, 0), P(1000, 0)}, {P(1100, 0), P(1100, 900)}, {P(100, 100), P(1000, 1000)}},
         1, {1, 2, 3}, P(0, 0), P(100, 100), {3}, {1, 2}},
        {"a chain of two (2, 3) found at its end is reversed", 11,
         {{P(0, 0), P(1000, 0)}, {P(3000, 0), P(2000, 0)}, {P(2000, 0), P(1100, 0)}},
         1, {1, 3, 2}, P(0, 0), P(3000, 0), {2, 3}, {1}},
    };
    // clang-format on
    for (const JoinCase& c : cases) {
        ResetMonitorState();
        ASSERT_EQ(InitPathStore(10, 60), 0);
        // A distance is at least 0, so with -1 even coinciding points do not meet and the segments
        // stay apart. The last row uses 11 to get a chain of two before joining.
        state.store.tolerance = c.drawTolerance;
        for (const Seg& g : c.segs) ASSERT_EQ(Draw(0, g.a, g.b), 0);
        ASSERT_EQ(CloseLast(), 0);
        state.store.tolerance = 201;
        JoinChain(c.atEnd, 0);
        // Joining may leave a chain stored the other way round. The links and flags read below are
        // in walking order only after this call.
        SettleChains();
        const Chain& a = state.store.chains[0];
        EXPECT_EQ(ChainWalk(0), c.walk) << c.name;
        EXPECT_EQ(a.start, c.start) << c.name;
        EXPECT_EQ(a.end, c.end) << c.name;
        // The row that repeats ends at (100,100), 138 from its own start at (0,0) and so within
        // 201, yet JoinChain must leave the chain open.
        EXPECT_NE(a.last, 0) << c.name;
        EXPECT_EQ(SegmentAt(a.first).prev, a.first) << c.name;
        EXPECT_EQ(SegmentAt(a.last).next, a.last) << c.name;
        for (int32_t i = 1; i <= int32_t(c.segs.size()); ++i) {
            bool expected = false;
            for (int32_t r : c.reversedSegments) expected = expected || r == i;
            EXPECT_EQ(SegmentReversed(SegmentAt(i)), expected) << c.name << " segment " << i;
        }
        // Starts at 1 because chain 0 is the one that grows. Chains not listed as absorbed must
        // still own their segments.
        for (int32_t p = 1; p < state.store.chainCount; ++p) {
            bool expected = false;
            for (int32_t r : c.absorbed) expected = expected || r == p;
            EXPECT_EQ(state.store.chains[p].first == 0, expected) << c.name << " chain " << p;
        }
        ExpectStoreConsistent();
        ReleasePathStore();
    }
}

TEST_F(StoreTest, JoinChainAbsorbsEndsFartherApartThanAnyFixedBest) {
    // A SamePoint of ten million makes a tolerance above 99999999: ends that
    // meet that far apart must still be joined.
    state.store.tolerance = -1;
    ASSERT_EQ(Draw(0, P(0, 0), P(1000, 0)), 0);
    ASSERT_EQ(Draw(0, P(150001000, 0), P(160000000, 0)), 0);
    ASSERT_EQ(CloseLast(), 0);
    // The gap is 150001000 - 1000 = 150000000: within this tolerance, but more than a search
    // starting from a best of 99999999 would accept.
    state.store.tolerance = 200000000;
    JoinChain(1, 0);
    EXPECT_EQ(ChainWalk(0), (Walk{1, 2}));
    EXPECT_EQ(state.store.chains[0].end, P(160000000, 0));
    EXPECT_EQ(state.store.chains[1].first, 0);
}

TEST_F(StoreTest, JoinChainNeverLooksAtEarlierChains) {
    state.store.tolerance = -1;
    ASSERT_EQ(Draw(0, P(1000, 0), P(2000, 0)), 0);
    ASSERT_EQ(Draw(0, P(0, 0), P(1000, 0)), 0);
    ASSERT_EQ(CloseLast(), 0);
    state.store.tolerance = 201;
    // The end of chain 1 and the start of chain 0 are the same point, but chain 0 comes earlier in
    // the array, so neither call for position 1 may join them.
    JoinChain(1, 1);
    JoinChain(0, 1);
    EXPECT_EQ(state.store.chains[0].last, 1);
    EXPECT_EQ(state.store.chains[1].last, 2);
    JoinChain(1, 0);  // does nothing either: nothing meets chain 0's end
    // The same meeting point seen from chain 0: chain 1 is now the later one and is put in front,
    // which gives 2, 1.
    JoinChain(0, 0);
    EXPECT_EQ(ChainWalk(0), (Walk{2, 1}));
    EXPECT_EQ(state.store.chains[1].first, 0);
}

// Three segments attached end to start: chain 0 is 1, 2, 3.
void DrawThree() {
    ASSERT_EQ(Draw(0, P(0, 0), P(1000, 0)), 0);
    ASSERT_EQ(Draw(0, P(1000, 0), P(2000, 0)), 0);
    ASSERT_EQ(Draw(0, P(2000, 0), P(3000, 0)), 0);
    ASSERT_EQ(CloseLast(), 0);
    ASSERT_EQ(ChainWalk(0), (Walk{1, 2, 3}));
}

TEST_F(StoreTest, ReverseChainWalksBackwardsAndTwiceRestores) {
    DrawThree();
    Segment before[3];
    // Copies of the raw bytes, so the comparison after the second reversal also covers fields that
    // this test does not name.
    std::memcpy(before, state.store.segments, sizeof before);
    Chain chainBefore = state.store.chains[0];

    ReverseChain(0);
    const Chain& c = state.store.chains[0];
    EXPECT_EQ(ChainWalk(0), (Walk{3, 2, 1}));
    EXPECT_EQ(c.first, 3);
    EXPECT_EQ(c.last, 1);
    EXPECT_EQ(c.start, P(0, 0));  // the callers set the points
    EXPECT_EQ(c.end, P(3000, 0));
    // The self-links change sides along with the order: segment 3 had itself as next and now has
    // itself as prev.
    EXPECT_EQ(SegmentAt(3).prev, 3);
    EXPECT_EQ(SegmentAt(1).next, 1);
    for (int32_t i = 1; i <= 3; ++i) EXPECT_TRUE(SegmentReversed(SegmentAt(i))) << i;

    ReverseChain(0);
    EXPECT_EQ(std::memcmp(before, state.store.segments, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&chainBefore, &state.store.chains[0], sizeof chainBefore), 0);
}

TEST_F(StoreTest, ReverseChainTurnsARingInPlace) {
    ASSERT_EQ(Draw(0, P(0, 0), P(1000, 0)), 0);
    ASSERT_EQ(Draw(0, P(1000, 0), P(500, 800)), 0);
    ASSERT_EQ(Draw(0, P(500, 800), P(0, 0)), 0);
    ASSERT_EQ(CloseLast(), 0);
    ASSERT_EQ(state.store.chains[0].last, 0);
    ReverseChain(0);
    // A ring has no ends to exchange, so first stays at 1 and only the direction changes: what
    // followed segment 1 was 2 and is now 3, and its prev goes from 3 to 2.
    EXPECT_EQ(state.store.chains[0].first, 1);
    EXPECT_EQ(state.store.chains[0].last, 0);
    EXPECT_EQ(ChainWalk(0), (Walk{1, 3, 2}));
    EXPECT_EQ(SegmentAt(1).prev, 2);
    for (int32_t i = 1; i <= 3; ++i) EXPECT_TRUE(SegmentReversed(SegmentAt(i))) << i;
}

}  // namespace

// Hundreds of open chains whose ends lie in one cell of the end index (far
// pieces widen the page, so the cells grow to their widest), under four pens
// and two window words; then the pieces between them, in random order, each
// attaching to one chain and absorbing the next. The ends of one cell form
// one long run of the index's table, which wraps round the table's end for
// some of the origins, and every absorption takes ends out of the middle of
// it. Attaching and joining must choose as the literal scans do.
struct JoinedStore {
    std::vector<Chain> chains;
    std::vector<Segment> segments;
};

JoinedStore DrawCrowdedCell(uint32_t seed, bool scans) {
    ResetMonitorState();
    FailIndexAllocations(scans);
    JoinedStore result;
    if (InitPathStore(10, 60) != 0) return result;
    std::mt19937 rng(seed);
    // 20 apart: no two grid points meet at the tolerance of 11.
    constexpr int32_t kStep = 20;
    constexpr int32_t kSide = 24;
    const int32_t ox = static_cast<int32_t>(rng() % 4096) * 512;
    const int32_t oy = static_cast<int32_t>(rng() % 4096) * 512;
    auto grid = [&](int32_t k) { return P(ox + (k % kSide) * kStep, oy + (k / kSide) * kStep); };
    auto draw = [&](int32_t k) {
        // Pen and window by stretches of pieces: where they change, neighbours never join.
        state.interp.windowWord = (k / 60) % 2 == 0 ? 0u : 5u;
        EXPECT_EQ(Draw((k / 40) % 4, grid(k), grid(k + 1)), 0);
    };
    EXPECT_EQ(Draw(0, P(-100000000, -100000000), P(-100000000, -99999900)), 0);
    EXPECT_EQ(Draw(0, P(100000000, 100000000), P(100000000, 99999900)), 0);
    constexpr int32_t kPoints = kSide * kSide;
    std::vector<int32_t> between;
    for (int32_t k = 0; k + 1 < kPoints; k += 2) draw(k);
    for (int32_t k = 1; k + 1 < kPoints; k += 2) between.push_back(k);
    std::shuffle(between.begin(), between.end(), rng);
    for (int32_t k : between) draw(k);
    EXPECT_EQ(CloseLast(), 0);
    const PathStore& s = state.store;
    result.chains.assign(s.chains, s.chains + s.chainCount);
    result.segments.assign(s.segments, s.segments + s.segmentCount);
    FailIndexAllocations(false);
    return result;
}

TEST_F(StoreTest, ACrowdedCellOfTheEndIndexJoinsAsTheScansDo) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const JoinedStore indexed = DrawCrowdedCell(seed, false);
        const JoinedStore scanned = DrawCrowdedCell(seed, true);
        ASSERT_EQ(indexed.chains.size(), scanned.chains.size()) << "seed " << seed;
        ASSERT_EQ(indexed.segments.size(), scanned.segments.size()) << "seed " << seed;
        for (size_t i = 0; i < indexed.chains.size(); ++i) {
            const Chain& a = indexed.chains[i];
            const Chain& b = scanned.chains[i];
            EXPECT_TRUE(a.first == b.first && a.last == b.last && a.start == b.start &&
                        a.end == b.end && a.segments == b.segments && a.flipped == b.flipped)
                << "seed " << seed << " chain " << i;
        }
        for (size_t i = 0; i < indexed.segments.size(); ++i) {
            const Segment& a = indexed.segments[i];
            const Segment& b = scanned.segments[i];
            EXPECT_TRUE(a.next == b.next && a.prev == b.prev && a.shape == b.shape)
                << "seed " << seed << " segment " << i + 1;
        }
    }
    ResetMonitorState();
    ASSERT_EQ(InitPathStore(10, 60), 0);
}

namespace {

// The rows of ordering's join pass as they were built, entry for entry.
struct RowsImage {
    bool built = false;
    bool banded = false;
    int64_t height = 0;
    std::vector<RowEnd> ends;
    std::vector<RowEndPlace> places;
    std::vector<RowSlot> slots;
    std::vector<int32_t> samples;
};

RowsImage BuildRowsIn(int32_t parts) {
    ForcePartsForTests(parts);
    state.store.tolerance = state.store.orderTolerance;
    RowsImage image;
    image.built = BuildEndRows();
    ForcePartsForTests(0);
    const EndRows& r = state.store.endRows;
    if (image.built) {
        image.banded = r.banded;
        image.height = r.height;
        image.ends.assign(r.ends, r.ends + r.count);
        image.places.assign(r.places, r.places + 2 * int64_t{state.store.chainCount});
        image.slots.assign(r.slots, r.slots + r.slotMask + 1);
        image.samples.assign(r.samples, r.samples + (r.count + 15) / 16);
    }
    FreeEndRows();
    return image;
}

// Where two images first differ, or "" when they are the same.
std::string RowsDifference(const RowsImage& a, const RowsImage& b) {
    if (a.built != b.built || a.banded != b.banded || a.height != b.height) return "the rows";
    if (a.ends.size() != b.ends.size()) return "the entry count";
    for (size_t i = 0; i < a.ends.size(); ++i) {
        const RowEnd& x = a.ends[i];
        const RowEnd& y = b.ends[i];
        if (x.x != y.x || x.y != y.y || x.key != y.key || x.aux != y.aux) {
            return "entry " + std::to_string(i);
        }
    }
    for (size_t i = 0; i < a.places.size(); ++i) {
        if (a.places[i].at != b.places[i].at || a.places[i].twin != b.places[i].twin) {
            return "the place of end " + std::to_string(i);
        }
    }
    if (a.slots.size() != b.slots.size()) return "the slot count";
    for (size_t i = 0; i < a.slots.size(); ++i) {
        const RowSlot& x = a.slots[i];
        const RowSlot& y = b.slots[i];
        if (x.row != y.row || x.pen != y.pen || x.window != y.window || x.begin != y.begin ||
            x.end != y.end) {
            return "slot " + std::to_string(i);
        }
    }
    if (a.samples != b.samples) return "the samples";
    return "";
}

// The parts count, place and sort the ends of runs of chains and bands; the
// rows they build must be those of one pass, entry for entry, on sheets with
// bands (sparse) and without (dense), pens and windows mixed, chains whose
// ends lie in different rows, and rings among the open chains.
TEST_F(StoreTest, EndRowsAreTheSameInAnyNumberOfParts) {
    struct Sheet {
        const char* name;
        uint32_t side;
        bool banded;
    };
    for (const Sheet& sheet : {Sheet{"sparse", 400000, true}, Sheet{"dense", 3000, false}}) {
        FreshStore();
        std::mt19937 rng(7);
        for (int32_t i = 0; i < 3000; ++i) {
            state.interp.windowWord = rng() % 3 == 0 ? 5u : 0u;
            // On a coarse grid in x, so that bands hold many equal x, whose
            // order the sorts keep from the placing.
            const auto x = static_cast<int32_t>(rng() % (sheet.side / 100) * 100);
            const auto y = static_cast<int32_t>(rng() % sheet.side);
            const auto pen = static_cast<int32_t>(rng() % 3);
            // Every fiftieth a ring of one.
            const PackedPoint to = i % 50 == 0 ? P(x + 5, y) : P(x + 40, y + 300);
            ASSERT_EQ(Draw(pen, P(x, y), to), 0);
        }
        ASSERT_EQ(CloseLast(), 0);
        const RowsImage one = BuildRowsIn(1);
        ASSERT_TRUE(one.built) << sheet.name;
        EXPECT_EQ(one.banded, sheet.banded) << sheet.name;
        for (const int32_t parts : {2, 3, 8}) {
            EXPECT_EQ(RowsDifference(BuildRowsIn(parts), one), "")
                << sheet.name << " sheet, " << parts << " parts";
        }
    }
    FreshStore();
}

}  // namespace
