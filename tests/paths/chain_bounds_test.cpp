#include "paths/chain_bounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "common/monitor_state.h"
#include "paths/path_store.h"
#include "tests/paths/store_fixture.h"

using enum SegmentKind;

namespace {

constexpr int32_t kMax = 2147483647;
// Written as a subtraction because 2147483648 does not fit an int32_t: negating that literal would
// give a value of a wider type.
constexpr int32_t kMin = -2147483647 - 1;

class ChainBounds : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        FreshStore();
    }
    void TearDown() override { ResetMonitorState(); }

    const Chain& At(int32_t position) { return state.store.chains[position]; }
    // Once the bounds are computed, start and end no longer tell where the chain begins and stops:
    // start is the corner with the lowest x and y, end the corner with the highest.
    void ExpectBox(int32_t position, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        EXPECT_EQ(PointX(At(position).start), x0);
        EXPECT_EQ(PointY(At(position).start), y0);
        EXPECT_EQ(PointX(At(position).end), x1);
        EXPECT_EQ(PointY(At(position).end), y1);
    }
    // The position counts from 0 and the result from 1: the chain added first is parent number 1,
    // and 0 means that nothing encloses this one.
    int32_t Parent(int32_t position) { return ChainParent(At(position)); }
};

struct BoxCase {
    const char* name;
    SegmentKind kind;
    // The raw words of the segment, three to six of them. BoxOfEachKind picks its AddSegment call
    // by this count, so a row of another length needs a branch of its own there.
    std::vector<PackedPoint> words;
    bool reversed;
    int32_t x0, y0, x1, y1;
};

// Packs two numbers that are not a point. The ellipse rows use it for the two radii and for the
// start and end angles, which are in thousandths of a degree: 90000 is 90 degrees. Equal angles
// stand for a full turn.
PackedPoint Halves(int32_t low, int32_t high) {
    return PackPoint(low, high);
}

TEST_F(ChainBounds, BoxOfEachKind) {
    const BoxCase cases[] = {
        {"rectangle",
         Polyline,
         {P(10, 20), P(110, 20), P(110, 70), P(10, 70), P(10, 20)},
         false,
         10,
         20,
         110,
         70},
        {"reversed rectangle",
         Polyline,
         {P(10, 20), P(110, 20), P(110, 70), P(10, 70)},
         true,
         10,
         20,
         110,
         70},
        {"bezier midpoint",
         Bezier,
         {P(0, 0), P(0, 100), P(100, 100), P(100, 0)},
         false,
         0,
         0,
         100,
         75},
        // A full circle gets its whole disc, not just its horizontal diameter.
        {"full circle", Circle, {P(50, 0), P(-50, 0), P(50, 0)}, false, -50, -50, 50, 50},
        {"circle off centre", Circle, {P(130, 40), P(70, 40), P(130, 40)}, false, 70, 10, 130, 70},
        {"three-point arc",
         ThreePointArc,
         {P(100, 0), P(0, 100), P(-100, 0)},
         false,
         -100,
         0,
         100,
         100},
        // Samples truncate toward zero and the angle factor is slightly low,
        // so 90, 180 and 270 degrees fall one unit inside.
        {"ellipse full turn",
         EllipseArc,
         {P(100, 0), P(0, 0), Halves(100, 50), Halves(0, 0), Halves(0, 0), P(100, 0)},
         false,
         -99,
         -49,
         100,
         49},
        {"ellipse quarter",
         EllipseArc,
         {P(100, 0), P(0, 0), Halves(100, 50), Halves(0, 90000), Halves(0, 0), P(0, 50)},
         false,
         0,
         0,
         100,
         49},
        // Between its ends the arc is sampled at multiples of 15 degrees, so
        // the sample at 90 degrees gives the top.
        {"ellipse arc from 10 to 100 degrees",
         EllipseArc,
         {P(985, 174), P(0, 0), Halves(1000, 1000), Halves(10000, 100000), Halves(0, 0),
          P(-174, 985)},
         false,
         -173,
         173,
         985,
         999},
        // A negative sweep is the same arc taken from its other end: the
        // fourth quadrant, not three quarters of a turn.
        {"ellipse swept backwards",
         EllipseArc,
         {P(100, 0), P(0, 0), Halves(100, 50), Halves(0, -90000), Halves(0, 0), P(0, -50)},
         false,
         0,
         -49,
         100,
         0},
        {"bezier at the int32 ends",
         Bezier,
         {P(kMax, kMin), P(kMax, kMin), P(kMax, kMin), P(kMax, kMin)},
         false,
         kMax,
         kMin,
         kMax,
         kMin},
        {"circle of saturated radius",
         Circle,
         {P(kMax, 0), P(kMin, 0), P(kMax, 0)},
         false,
         kMin,
         -kMax,
         kMax,
         kMax},
        // Samples beyond the int32 range are clamped to it.
        {"ellipse at the int32 corner",
         EllipseArc,
         {P(kMax, kMax), P(kMax, kMax), Halves(100, 50), Halves(0, 0), Halves(0, 0), P(kMax, kMax)},
         false,
         2147483548,
         2147483598,
         kMax,
         kMax},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMonitorState();
        FreshStore();
        Record(c.kind, 0, c.words);
        ASSERT_EQ(CloseLast(), 0);
        if (c.reversed) Reverse(0);
        SettleChains();
        ComputeChainBounds();
        ExpectBox(0, c.x0, c.y0, c.x1, c.y1);
    }
}

TEST_F(ChainBounds, BoxCoversEverySegmentOfAChain) {
    // One chain: each segment goes on from the end of the one before.
    RecordLine(0, {P(0, 0), P(100, 0)});
    Record(ThreePointArc, 0, {P(100, 0), P(150, 50), P(100, 100)});
    RecordLine(0, {P(100, 100), P(0, -20)});
    CloseAndSettle();
    ComputeChainBounds();
    ExpectBox(0, 0, -20, 150, 100);
}

// The boxes of many chains are gathered together, a segment of each in turn:
// chains of one to seven segments, recorded interleaved so that each chain's
// segments lie apart in the array, each get the box of a plain walk of their
// own links (the chain's start and every word of its segments).
TEST_F(ChainBounds, InterleavedChainsOfManyLengthsEachGetTheirOwnBox) {
    constexpr int32_t kChains = 150;
    std::vector<int32_t> length(kChains);
    std::vector<PackedPoint> at(kChains);
    uint32_t seed = 7;
    auto next = [&seed](int32_t range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(range));
    };
    for (int32_t j = 0; j < kChains; ++j) {
        length[j] = 1 + next(7);
        at[j] = P(j * 100000, next(1000));
    }
    for (int32_t k = 0; k < 7; ++k) {
        for (int32_t j = 0; j < kChains; ++j) {
            if (k >= length[j]) continue;
            // Far from every other chain, so each segment goes on its own one.
            const PackedPoint to = P(j * 100000 + 2000 + next(5000) - k * 1000, next(30000));
            RecordLine(0, {at[j], P(PointX(to), PointY(at[j]) + 7), to});
            at[j] = to;
        }
    }
    CloseAndSettle();
    const PathStore& store = state.store;
    ASSERT_EQ(store.chainCount, kChains);
    struct Expected {
        int32_t x0, y0, x1, y1;
    };
    std::vector<Expected> expected;
    for (int32_t i = 0; i < store.chainCount; ++i) {
        const Chain& c = store.chains[i];
        Expected e{PointX(c.start), PointY(c.start), PointX(c.start), PointY(c.start)};
        int32_t index = c.first;
        for (int32_t steps = 0; steps < store.segmentCount && ValidSegment(index); ++steps) {
            const Segment& seg = SegmentAt(index);
            for (uint32_t w = 0; w < SegmentWordCount(seg); ++w) {
                e.x0 = std::min(e.x0, PointX(seg.data[w]));
                e.y0 = std::min(e.y0, PointY(seg.data[w]));
                e.x1 = std::max(e.x1, PointX(seg.data[w]));
                e.y1 = std::max(e.y1, PointY(seg.data[w]));
            }
            if (seg.next == c.first || seg.next == index) break;
            index = seg.next;
        }
        expected.push_back(e);
    }
    ComputeChainBounds();
    for (int32_t i = 0; i < store.chainCount; ++i) {
        SCOPED_TRACE(i);
        ExpectBox(i, expected[i].x0, expected[i].y0, expected[i].x1, expected[i].y1);
    }
}

TEST_F(ChainBounds, InnerSquareHasTheOuterAsParent) {
    RecordSquare(0, 0, 100);
    RecordSquare(25, 25, 50);
    CloseAndSettle();
    ComputeChainBounds();
    EXPECT_EQ(Parent(0), 0);
    EXPECT_EQ(Parent(1), 1);
}

TEST_F(ChainBounds, ParentIsTheInnermostInAnyArrayOrder) {
    std::array<int32_t, 3> sides{300, 200, 100};
    std::sort(sides.begin(), sides.end());
    do {
        ResetMonitorState();
        FreshStore();
        for (int32_t side : sides) RecordSquare(-side / 2, -side / 2, side);
        CloseAndSettle();
        ComputeChainBounds();
        auto positionOf = [&](int32_t side) {
            return static_cast<int32_t>(std::find(sides.begin(), sides.end(), side) -
                                        sides.begin());
        };
        EXPECT_EQ(Parent(positionOf(100)), positionOf(200) + 1);
        EXPECT_EQ(Parent(positionOf(200)), positionOf(300) + 1);
        EXPECT_EQ(Parent(positionOf(300)), 0);
    } while (std::next_permutation(sides.begin(), sides.end()));
}

TEST_F(ChainBounds, IdenticalBoxesAreNotEachOthersParent) {
    RecordSquare(0, 0, 100);
    RecordSquare(0, 0, 100);
    CloseAndSettle();
    ComputeChainBounds();
    EXPECT_EQ(Parent(0), 0);
    EXPECT_EQ(Parent(1), 0);
}

TEST_F(ChainBounds, SlackOfThirtyOnEverySide) {
    struct Poke {
        int32_t x, y, side;
        bool enclosed;
    };
    // The inner square pokes out of (0,0)-(1000,1000) to the left, bottom,
    // right and top.
    const Poke pokes[] = {{-30, 400, 100, true},  {-31, 400, 100, false}, {400, -30, 100, true},
                          {400, -31, 100, false}, {930, 400, 100, true},  {931, 400, 100, false},
                          {400, 930, 100, true},  {400, 931, 100, false}};
    for (const Poke& p : pokes) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        ResetMonitorState();
        FreshStore();
        RecordSquare(0, 0, 1000);
        RecordSquare(p.x, p.y, p.side);
        CloseAndSettle();
        ComputeChainBounds();
        EXPECT_EQ(Parent(1), p.enclosed ? 1 : 0);
    }
}

TEST_F(ChainBounds, NearlyEqualEnclosersLetTheLaterWin) {
    RecordSquare(0, 0, 1000);    // 1
    RecordSquare(5, 5, 990);     // 2: within 1, size gain 20 - the later wins
    RecordSquare(400, 400, 50);  // 3
    CloseAndSettle();
    ComputeChainBounds();
    EXPECT_EQ(Parent(2), 2);
    EXPECT_EQ(Parent(1), 0);  // size gain 20 < 30: 1 does not enclose 2
}

// Both size conditions hold at exactly 30: an encloser must be larger by at
// least 30 (width plus height), and a later encloser replaces the best while it
// is larger by at most 30.
TEST_F(ChainBounds, SizeConditionsAtExactlyThirty) {
    auto addBox = [](int32_t x1, int32_t y1) {
        RecordLine(0, {P(0, 0), P(x1, 0), P(x1, y1), P(0, y1), P(0, 0)});
    };
    struct Case {
        int32_t x1, y1;
        int32_t parent;
    };
    const Case enclosing[] = {{115, 115, 2}, {115, 114, 0}};
    for (const Case& c : enclosing) {
        SCOPED_TRACE(testing::Message() << "encloser " << c.x1 << "," << c.y1);
        ResetMonitorState();
        FreshStore();
        addBox(100, 100);
        addBox(c.x1, c.y1);
        CloseAndSettle();
        ComputeChainBounds();
        EXPECT_EQ(Parent(0), c.parent);
    }
    const Case replacing[] = {{315, 315, 3}, {316, 315, 2}};
    for (const Case& c : replacing) {
        SCOPED_TRACE(testing::Message() << "later encloser " << c.x1 << "," << c.y1);
        ResetMonitorState();
        FreshStore();
        RecordSquare(100, 100, 10);
        addBox(300, 300);
        addBox(c.x1, c.y1);
        CloseAndSettle();
        ComputeChainBounds();
        EXPECT_EQ(Parent(0), c.parent);
    }
}

TEST_F(ChainBounds, SideBySideEnclosersKeepTheEarliest) {
    // Two overlapping boxes that both enclose the small one but do not nest.
    RecordLine(0, {P(0, 0), P(600, 0), P(600, 500), P(0, 500), P(0, 0)});
    RecordLine(0, {P(100, -100), P(500, -100), P(500, 600), P(100, 600), P(100, -100)});
    RecordSquare(250, 200, 50);
    CloseAndSettle();
    ComputeChainBounds();
    EXPECT_EQ(Parent(2), 1);
}

TEST_F(ChainBounds, FigureInsideACircleHasTheCircleAsParent) {
    Record(Circle, 0, {P(500, 0), P(-500, 0), P(500, 0)});
    RecordSquare(-100, -100, 200);
    CloseAndSettle();
    ComputeChainBounds();
    EXPECT_EQ(Parent(1), 1);
    EXPECT_EQ(Parent(0), 0);
}

TEST_F(ChainBounds, PensNeverNestAcrossAndMaxPenIsTheLargest) {
    RecordSquare(0, 0, 1000, 2);
    RecordSquare(100, 100, 100, 5);
    RecordSquare(300, 300, 100, 2);
    CloseAndSettle();
    ComputeChainBounds();
    EXPECT_EQ(Parent(1), 0);
    EXPECT_EQ(Parent(2), 1);
    EXPECT_EQ(state.store.maxPen, 5);
    EXPECT_EQ(ChainPen(At(1)), 5);
}

TEST_F(ChainBounds, NoChainsGiveMaxPenZero) {
    // The old value must be overwritten even when there is no chain to take a pen from.
    state.store.maxPen = 7;
    ComputeChainBounds();
    EXPECT_EQ(state.store.maxPen, 0);
}

}  // namespace
