#include "paths/ordering.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "paths/path_store.h"
#include "tests/paths/store_fixture.h"

using enum SegmentKind;

namespace {

constexpr int32_t kMax = 2147483647;
// Written as a subtraction because 2147483648 does not fit in a 32-bit int, so negating that
// literal would not be an int expression.
constexpr int32_t kMin = -2147483647 - 1;

constexpr bool kContinuing = true;

struct Handed {
    SegmentKind kind;
    std::vector<int32_t> values;
    bool continuing = false;
    // `EXPECT_EQ` on a `Handed`, or on a vector of them, needs this; a difference in kind, length
    // or any single value makes two unequal.
    bool operator==(const Handed&) const = default;
};
struct WalkedChain {
    int32_t pen;
    std::vector<Handed> segments;
    bool operator==(const WalkedChain&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Handed& h) {
    os << "kind " << static_cast<int32_t>(h.kind) << (h.continuing ? " continuing" : "") << " [";
    for (int32_t v : h.values) os << v << " ";
    return os << "]";
}

// A closed square as one Polyline ring drawn from its upper-right corner,
// which is where the search enters it.
void RecordSquareFromUpperRight(int32_t x, int32_t y, int32_t side) {
    RecordLine(
        0, {P(x + side, y + side), P(x, y + side), P(x, y), P(x + side, y), P(x + side, y + side)});
}

class Ordering : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        FreshStore(10, 60);  // SamePoint 1, SameBlock 6
    }
    void TearDown() override {
        ClearAllocationFailure();
        ResetMonitorState();
    }

    std::vector<WalkedChain> OrderAndWalk(int32_t sortMode) {
        OrderedChains ordered = OrderChains(sortMode);
        std::vector<WalkedChain> walked;
        for (int32_t i = 0; i < ordered.count; ++i) {
            ChainOutputStart start = BeginChainOutput(i);
            WalkedChain chain{start.pen, {}};
            for (int32_t k = 0; k < start.segmentCount; ++k) {
                SegmentOutput out;
                NextSegmentOutput(out);
                chain.segments.push_back(
                    Handed{out.kind, std::vector<int32_t>(out.values, out.values + out.valueCount),
                           out.continuing});
            }
            walked.push_back(chain);
        }
        return walked;
    }
    // The first handed-out point of every chain, in cutting order.
    std::vector<std::vector<int32_t>> ChainEntries(int32_t sortMode) {
        std::vector<std::vector<int32_t>> entries;
        for (const WalkedChain& c : OrderAndWalk(sortMode)) {
            const std::vector<int32_t>& v = c.segments.front().values;
            entries.push_back({v[0], v[1]});
        }
        return entries;
    }
};

using Entries = std::vector<std::vector<int32_t>>;

// The biased cost doubles a move towards larger x, halves one towards smaller x with the half
// rounded up, and leaves y as it is. From (5,5) to (2,9) dx is -3 and dy is 4: Manhattan gives 3 +
// 4 = 7, biased gives 2 + 4 = 6.
TEST(Costs, ManhattanAndBiasedFromTheReferencePoint) {
    ResetMonitorState();
    struct Case {
        PackedPoint ref, p;
        int64_t manhattan, biased;
    };
    const Case cases[] = {
        {P(0, 0), P(10, 0), 10, 20},
        {P(0, 0), P(-10, 0), 10, 5},
        {P(0, 0), P(-3, 0), 3, 2},
        {P(0, 0), P(0, -7), 7, 7},
        {P(5, 5), P(2, 9), 7, 6},
        // Far beyond the search's old start value of 99999999.
        {P(kMin, kMin), P(kMax, kMax), 8589934590, 12884901885},
        {P(kMax, kMax), P(kMin, kMin), 8589934590, 6442450943},
    };
    for (const Case& c : cases) {
        // The costs read their origin from the store, so setting `refPoint` is enough and no store
        // has to be made.
        state.store.refPoint = c.ref;
        EXPECT_EQ(ManhattanCost(c.p), c.manhattan);
        EXPECT_EQ(BiasedCost(c.p), c.biased);
    }
}

// An empty page is a success with count 0, unlike the -1 of a failure, and the ordering tolerance
// is set even so.
TEST_F(Ordering, PageWithoutDrawingGivesNoChains) {
    OrderedChains ordered = OrderChains(1);
    EXPECT_EQ(ordered.count, 0);
    EXPECT_EQ(state.store.tolerance, 61);
}

TEST_F(Ordering, FailedCloseOfTheLastSegmentGivesMinusOne) {
    RecordSquare(0, 0, 100);
    state.store.segmentCapacity = state.store.segmentCount;  // the next slot needs growth
    FailAllocationsAfter(0);
    OrderedChains ordered = OrderChains(1);
    EXPECT_EQ(ordered.count, -1);
    EXPECT_EQ(ordered.chains, nullptr);
}

TEST_F(Ordering, StoreWithoutMemoryGivesMinusOne) {
    // Drops the store that `SetUp` made, so ordering starts with none.
    ResetMonitorState();
    OrderedChains ordered = OrderChains(1);
    EXPECT_EQ(ordered.count, -1);
    EXPECT_EQ(BeginChainOutput(0).segmentCount, -1);
}

TEST_F(Ordering, EverySortModeValue) {
    // Created at x = -300, 200, 0. From (0,0) the square at 0 is first; then
    // the Manhattan cost prefers 200 (200 < 300) and the biased cost -300
    // (150 < 400).
    const Entries created{{-300, 0}, {200, 0}, {0, 0}};
    const Entries manhattan{{0, 0}, {200, 0}, {-300, 0}};
    const Entries biased{{0, 0}, {-300, 0}, {200, 0}};
    const Entries expected[] = {created,   manhattan, biased,    manhattan, created,
                                manhattan, biased,    manhattan, created,   manhattan};
    for (int32_t mode = 0; mode < 10; ++mode) {
        SCOPED_TRACE(mode);
        ResetMonitorState();
        FreshStore(10, 60);
        RecordSquare(-300, 0, 100);
        RecordSquare(200, 0, 100);
        RecordSquare(0, 0, 100);
        EXPECT_EQ(ChainEntries(mode), expected[mode]);
    }
}

TEST_F(Ordering, NearestFirstAlongALine) {
    RecordSquare(0, 0, 100);
    RecordSquare(1000, 0, 100);
    RecordSquare(500, 0, 100);
    EXPECT_EQ(ChainEntries(1), (Entries{{0, 0}, {500, 0}, {1000, 0}}));
}

TEST_F(Ordering, InnerFigureFirstOnlyWhenSorted) {
    RecordSquare(0, 0, 1000);
    RecordSquare(400, 400, 100);
    EXPECT_EQ(ChainEntries(1), (Entries{{400, 400}, {0, 0}}));
    ResetMonitorState();
    FreshStore(10, 60);
    RecordSquare(0, 0, 1000);
    RecordSquare(400, 400, 100);
    EXPECT_EQ(ChainEntries(0), (Entries{{0, 0}, {400, 400}}));
}

TEST_F(Ordering, SquaresInSquaresFromTheInnermostOut) {
    RecordSquare(-150, -150, 300);
    RecordSquare(-50, -50, 100);
    RecordSquare(-100, -100, 200);
    EXPECT_EQ(ChainEntries(1), (Entries{{-50, -50}, {-100, -100}, {-150, -150}}));
}

TEST_F(Ordering, AfterTheInnerFiguresTheSearchOpensToAllChains) {
    RecordSquare(1000, 0, 1000);  // encloses the next one
    RecordSquare(1900, 100, 50);
    RecordSquare(2100, 0, 100);  // outside, and nearer to the inner one than the outer's entry
    EXPECT_EQ(ChainEntries(1), (Entries{{1900, 100}, {2100, 0}, {1000, 0}}));
}

// O encloses M1 and M2, M1 encloses L, and X lies outside O, nearer to L than
// anything else. After L the search stays inside M1, then goes up to the
// chains inside O (M1, then M2), and opens to O and X only when O's inner
// chains are done.
TEST_F(Ordering, FilterGoesBackUpThroughTheParents) {
    RecordSquareFromUpperRight(0, 0, 3000);      // O, entered at (3000, 3000)
    RecordSquareFromUpperRight(100, 100, 1000);  // M1, entered at (1100, 1100)
    RecordSquare(200, 200, 100);                 // L
    RecordSquare(2000, 2000, 500);               // M2
    RecordSquare(-250, 200, 50);                 // X
    EXPECT_EQ(ChainEntries(1),
              (Entries{{200, 200}, {1100, 1100}, {2000, 2000}, {3000, 3000}, {-250, 200}}));
}

TEST_F(Ordering, FigureInsideACircleIsCutFirst) {
    Record(Circle, 0, {P(500, 0), P(-500, 0), P(500, 0)});
    RecordSquare(-100, -100, 200);
    std::vector<WalkedChain> walked = OrderAndWalk(1);
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(walked[0].segments[0].kind, Polyline);
    EXPECT_EQ(walked[1].segments[0], (Handed{Circle, {500, 0, -500, 0, 500, 0}}));
}

TEST_F(Ordering, OpenChainEnteredAtItsNearerEndIsReversed) {
    // One chain: the second line goes on from the end of the first.
    RecordLine(0, {P(1000, 1000), P(1000, 0)});
    RecordLine(0, {P(1000, 0), P(500, 0), P(10, 0)});
    std::vector<WalkedChain> walked = OrderAndWalk(1);
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(walked[0].segments, (std::vector<Handed>{{Polyline, {10, 0, 500, 0, 1000, 0}},
                                                       {Polyline, {1000, 1000}, kContinuing}}));
}

TEST_F(Ordering, RingEnteredAtTheNearestSegmentStart) {
    // Four lines end to end: the last closes them into one ring.
    RecordLine(0, {P(2000, 1000), P(2000, 2000)});
    RecordLine(0, {P(2000, 2000), P(1000, 2000)});
    RecordLine(0, {P(1000, 2000), P(1000, 1000)});
    RecordLine(0, {P(1000, 1000), P(2000, 1000)});
    std::vector<WalkedChain> walked = OrderAndWalk(1);
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(walked[0].segments, (std::vector<Handed>{{Polyline, {1000, 1000, 2000, 1000}},
                                                       {Polyline, {2000, 2000}, kContinuing},
                                                       {Polyline, {1000, 2000}, kContinuing},
                                                       {Polyline, {1000, 1000}, kContinuing}}));
}

TEST_F(Ordering, PolylineOfARingTakesAnEqualCost) {
    struct Case {
        const char* name;
        bool circleFirst;
        SegmentKind firstKind;
    };
    // Both rings start at cost 100 from (0,0): the circle at (100,0), the
    // square at (0,100).
    const Case cases[] = {{"circle created first", true, Polyline},
                          {"square created first", false, Polyline}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMonitorState();
        FreshStore(10, 60);
        auto circle = [] { Record(Circle, 0, {P(100, 0), P(-100, 0), P(100, 0)}); };
        if (c.circleFirst) circle();
        RecordSquare(0, 100, 1000);
        if (!c.circleFirst) circle();
        std::vector<WalkedChain> walked = OrderAndWalk(5);
        EXPECT_EQ(walked[0].segments[0].kind, c.firstKind);
    }
}

TEST_F(Ordering, TieBreaksOfTheSearch) {
    struct Case {
        const char* name;
        bool ringFirst;
        SegmentKind ringKind;
        SegmentKind firstKind;  // kind of the first segment cut
    };
    // An open line whose start is 100 from the origin, and a ring whose entry
    // is 100 from it too. Only a ring's Polyline takes an equal cost from an
    // earlier candidate.
    const Case cases[] = {
        {"polyline ring after the line", false, Polyline, Polyline},
        {"circle ring after the line", false, Circle, Polyline},
        {"circle ring before the line", true, Circle, Circle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMonitorState();
        FreshStore(10, 60);
        auto ring = [&] {
            if (c.ringKind == Circle) {
                Record(Circle, 0, {P(0, 100), P(-200, 100), P(0, 100)});
            } else {
                RecordLine(0, {P(0, 100), P(-100, 100), P(-100, 200), P(0, 100)});
            }
        };
        if (c.ringFirst) ring();
        RecordLine(0, {P(100, 0), P(3000, 0)});
        if (!c.ringFirst) ring();
        std::vector<WalkedChain> walked = OrderAndWalk(1);
        ASSERT_EQ(walked.size(), 2u);
        const Handed& first = walked[0].segments[0];
        EXPECT_EQ(first.kind, c.firstKind);
        // The line is the candidate that was kept when the ring did not win.
        bool lineFirst = first.values[0] == 100 && first.values[1] == 0;
        EXPECT_EQ(lineFirst, !c.ringFirst && c.ringKind == Circle);
    }
}

TEST_F(Ordering, OpenChainStartBeatsItsOwnEndAtEqualCost) {
    RecordLine(0, {P(-100, 0), P(0, 5000), P(100, 0)});
    std::vector<WalkedChain> walked = OrderAndWalk(1);
    EXPECT_EQ(walked[0].segments[0], (Handed{Polyline, {-100, 0, 0, 5000, 100, 0}}));
}

// Generated pages of nested squares in a scattered creation order: whatever
// the mode, every square is cut once, inside squares before the squares
// around them, and pens in ascending order unless all pens go together.
TEST_F(Ordering, GeneratedNestingIsCutInsideOut) {
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (int32_t round = 0; round < 20; ++round) {
        for (int32_t mode : {1, 2, 3, 5, 6, 7}) {
            SCOPED_TRACE(testing::Message() << "round " << round << " mode " << mode);
            ResetMonitorState();
            FreshStore(10, 60);
            struct Square {
                int32_t group, depth, pen;
            };
            std::vector<Square> squares;
            for (int32_t g = 0; g < 12; ++g) {
                int32_t depth = 1 + static_cast<int32_t>(next(3));
                int32_t pen = static_cast<int32_t>(next(3));
                for (int32_t d = 0; d < depth; ++d) squares.push_back({g, d, pen});
            }
            for (size_t i = squares.size(); i > 1; --i) {
                std::swap(squares[i - 1], squares[next(static_cast<uint32_t>(i))]);
            }
            for (const Square& q : squares) {
                int32_t x = (q.group % 4) * 10000 + q.depth * 1000;
                int32_t y = (q.group / 4) * 10000 + q.depth * 1000;
                RecordSquare(x, y, 8000 - 2000 * q.depth, q.pen);
            }
            std::vector<WalkedChain> walked = OrderAndWalk(mode);
            ASSERT_EQ(walked.size(), squares.size());
            // Identify each cut square by its entry corner.
            std::vector<int32_t> cutAt(squares.size(), -1);
            int32_t lastPen = 0;
            for (size_t k = 0; k < walked.size(); ++k) {
                const std::vector<int32_t>& v = walked[k].segments[0].values;
                int32_t group = (v[1] / 10000) * 4 + v[0] / 10000;
                int32_t depth = (v[0] % 10000) / 1000;
                for (size_t i = 0; i < squares.size(); ++i) {
                    if (squares[i].group == group && squares[i].depth == depth) {
                        EXPECT_EQ(cutAt[i], -1);
                        cutAt[i] = static_cast<int32_t>(k);
                    }
                }
                if ((mode & 4) == 0) {
                    EXPECT_GE(walked[k].pen, lastPen);
                    lastPen = walked[k].pen;
                }
            }
            for (size_t i = 0; i < squares.size(); ++i) {
                ASSERT_NE(cutAt[i], -1);
                for (size_t j = 0; j < squares.size(); ++j) {
                    if (squares[j].group == squares[i].group &&
                        squares[j].depth > squares[i].depth) {
                        EXPECT_LT(cutAt[j], cutAt[i]);
                    }
                }
            }
        }
    }
}

// Squares inside squares, open lines entered at either end and lines inside
// the squares, in two pens.
void RecordFiguresAndLines() {
    for (int32_t g = 0; g < 6; ++g) {
        RecordSquare(g * 3000, 0, 2000, g % 2);
        RecordSquare(g * 3000 + 500, 500, 1000, g % 2);
        RecordLine(g % 2, {P(g * 3000 + 1700, 1700), P(g * 3000 + 1800, 1600)});
    }
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t x = i * 1000;
        if (i % 3 == 0) {
            RecordLine(i % 2, {P(x + 900, 5000 + 300 * i), P(x, 5000)});
        } else {
            RecordLine(i % 2, {P(x, 5000), P(x + 400, 5300), P(x + 900, 5000 + 300 * i)});
        }
    }
}

// Ordering's memory failing at any one of its allocations, and at every one
// after it: a stage whose index memory fails scans, one whose placement
// records fail rearranges by exchanges, and the cut is the same.
TEST_F(Ordering, AllocationsFailingFromAnyPointGiveTheSameCut) {
    for (int32_t mode : {1, 2, 5, 6}) {
        ResetMonitorState();
        FreshStore(10, 60);
        RecordFiguresAndLines();
        const std::vector<WalkedChain> reference = OrderAndWalk(mode);
        const int64_t referenceLive = LiveAllocationCount();
        ASSERT_EQ(reference.size(), 26u);
        for (int64_t failAfter = 0; failAfter < 80; ++failAfter) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " after " << failAfter);
            ResetMonitorState();
            FreshStore(10, 60);
            RecordFiguresAndLines();
            FailAllocationsAfter(failAfter);
            const std::vector<WalkedChain> walked = OrderAndWalk(mode);
            ClearAllocationFailure();
            EXPECT_EQ(LiveAllocationCount(), referenceLive);
            EXPECT_TRUE(walked == reference);
        }
    }
}

TEST_F(Ordering, OfTwoEqualPolylineRingsTheEarlierStays) {
    RecordSquare(0, 100, 100);
    RecordSquare(100, 0, 100);
    EXPECT_EQ(ChainEntries(1), (Entries{{0, 100}, {100, 0}}));
}

TEST_F(Ordering, PensGroupedOrMixed) {
    RecordSquare(0, 0, 100, 2);
    RecordSquare(500, 0, 100, 1);
    RecordSquare(1000, 0, 100, 2);
    RecordSquare(1500, 0, 100, 1);
    std::vector<WalkedChain> grouped = OrderAndWalk(1);
    std::vector<int32_t> pens;
    for (const WalkedChain& c : grouped) pens.push_back(c.pen);
    EXPECT_EQ(pens, (std::vector<int32_t>{1, 1, 2, 2}));

    ResetMonitorState();
    FreshStore(10, 60);
    RecordSquare(0, 0, 100, 2);
    RecordSquare(500, 0, 100, 1);
    RecordSquare(1000, 0, 100, 2);
    RecordSquare(1500, 0, 100, 1);
    EXPECT_EQ(ChainEntries(5), (Entries{{0, 0}, {500, 0}, {1000, 0}, {1500, 0}}));
}

TEST_F(Ordering, GroupedPensKeepTheReferencePoint) {
    RecordSquare(0, 0, 100, 2);
    RecordSquare(500, 0, 100, 1);
    RecordSquare(1000, 0, 100, 2);
    RecordSquare(1500, 0, 100, 1);
    // Pen 1 from (0,0): 500, 1500; pen 2 from (1500,0): 1000, then 0.
    EXPECT_EQ(ChainEntries(1), (Entries{{500, 0}, {1500, 0}, {1000, 0}, {0, 0}}));
}

// The later chain ends 100 before the earlier one starts: too far apart for
// SamePoint 1, near enough for completion at 201, which joins it at the
// earlier chain's start.
TEST_F(Ordering, CompletionJoinsAtTheStartToo) {
    RecordLine(0, {P(1000, 0), P(2000, 0)});
    RecordLine(0, {P(0, 0), P(900, 0)});
    std::vector<WalkedChain> walked = OrderAndWalk(0);
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(walked[0].segments,
              (std::vector<Handed>{{Polyline, {0, 0, 900, 0}}, {Polyline, {1000, 0, 2000, 0}}}));
}

TEST_F(Ordering, OpenChainWithCloseEndsBecomesARingUnlessLast) {
    RecordLine(0, {P(0, 0), P(1000, 0), P(1000, 1000), P(150, 0)});
    RecordLine(0, {P(5000, 0), P(6000, 0), P(6000, 1000), P(5150, 0)});
    OrderedChains ordered = OrderChains(0);
    ASSERT_EQ(ordered.count, 2);
    EXPECT_EQ(ordered.chains[0].last, 0);
    EXPECT_NE(ordered.chains[1].last, 0);
}

TEST_F(Ordering, ContinuingMarkWithinTheBlockTolerance) {
    struct Case {
        int32_t gap;
        Handed second;
    };
    const Case cases[] = {
        {50, {Polyline, {2000, 0}, kContinuing}},
        {61, {Polyline, {2000, 0}, kContinuing}},
        {62, {Polyline, {1062, 0, 2000, 0}}},
        {70, {Polyline, {1070, 0, 2000, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        ResetMonitorState();
        FreshStore(10, 60);
        // Two chains that only the wider tolerance of ordering joins.
        RecordLine(0, {P(0, 0), P(1000, 0)});
        RecordLine(0, {P(1000 + c.gap, 0), P(2000, 0)});
        std::vector<WalkedChain> walked = OrderAndWalk(0);
        ASSERT_EQ(walked.size(), 1u);
        ASSERT_EQ(walked[0].segments.size(), 2u);
        EXPECT_EQ(walked[0].segments[0], (Handed{Polyline, {0, 0, 1000, 0}}));
        EXPECT_EQ(walked[0].segments[1], c.second);
        EXPECT_EQ(state.store.tolerance, 61);
    }
}

TEST_F(Ordering, ChainStartingAtTheWalksPlaceholderIsNotContinuing) {
    RecordLine(0, {P(-9999999, -9999999), P(-9999000, -9999999)});
    std::vector<WalkedChain> walked = OrderAndWalk(0);
    ASSERT_EQ(walked.size(), 1u);
    EXPECT_EQ(walked[0].segments[0], (Handed{Polyline, {-9999999, -9999999, -9999000, -9999999}}));
}

TEST_F(Ordering, ChainStartingWhereThePreviousEndedIsNotContinuing) {
    // Different pens never join, so these stay two chains.
    RecordLine(0, {P(0, 0), P(1000, 0)});
    RecordLine(1, {P(1000, 0), P(1000, 1000)});
    std::vector<WalkedChain> walked = OrderAndWalk(5);
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(walked[1].segments[0], (Handed{Polyline, {1000, 0, 1000, 1000}}));
}

TEST_F(Ordering, FarApartChainsAreAllPlaced) {
    RecordSquare(kMax - 100, kMax - 100, 100);
    RecordSquare(kMin, kMin, 100);
    RecordSquare(kMin, kMax - 100, 100);
    EXPECT_EQ(ChainEntries(1),
              (Entries{{kMax - 100, kMax - 100}, {kMin, kMax - 100}, {kMin, kMin}}));
}

TEST_F(Ordering, EllipseArcValuesInBothDirections) {
    auto h = [](int32_t lo, int32_t hi) { return PackPoint(lo, hi); };
    Record(EllipseArc, 0,
           {P(900, 300), P(700, 300), h(200, 100), h(0, 9000), h(4500, 0), P(700, 400)});
    Record(EllipseArc, 1,
           {P(9000, 300), P(7000, 300), h(200, 100), h(0, 9000), h(4500, 0), P(7000, 400)});
    ASSERT_EQ(CloseLast(), 0);
    Reverse(1);
    std::vector<WalkedChain> walked = OrderAndWalk(0);
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(walked[0].segments[0], (Handed{EllipseArc, {700, 300, 200, 100, 0, 9000, 4500}}));
    EXPECT_EQ(walked[1].segments[0], (Handed{EllipseArc, {7000, 300, 200, 100, 9000, 0, 4500}}));
}

TEST_F(Ordering, LongestPolylineIsHandedOutWhole) {
    PathStore& s = state.store;
    std::vector<PackedPoint> words{P(0, 0)};
    for (int32_t i = 1; i < kBlockWords - 1; ++i) words.push_back(P(i, 1));
    RecordLine(0, words);
    EXPECT_EQ(s.room, 1);
    OrderedChains ordered = OrderChains(0);
    ASSERT_EQ(ordered.count, 1);
    ChainOutputStart start = BeginChainOutput(0);
    ASSERT_EQ(start.segmentCount, 1);
    SegmentOutput out;
    NextSegmentOutput(out);
    ASSERT_EQ(out.valueCount, 2 * (kBlockWords - 1));
    EXPECT_EQ(out.values[out.valueCount - 2], kBlockWords - 2);
    EXPECT_EQ(out.values[out.valueCount - 1], 1);
}

TEST_F(Ordering, WalkPublishesTheSegmentsAttributeWords) {
    Record(Polyline, 0, {P(0, 0), P(100, 0)}, {0x00050000u, 0x03000032u, 2});
    OrderAndWalk(0);
    EXPECT_EQ(state.interp.currentPenWord, 0x00050000u);
    EXPECT_EQ(state.interp.lineTypeWord, 0x03000032u);
    EXPECT_EQ(state.interp.windowWord, 2u);
}

TEST_F(Ordering, BeginChainOutputCountsAndBounds) {
    RecordSquare(0, 0, 100, 3);
    RecordLine(0, {P(5000, 0), P(6000, 0)});
    RecordLine(0, {P(6000, 0), P(6000, 900)});
    OrderedChains ordered = OrderChains(0);
    ASSERT_EQ(ordered.count, 2);
    ChainOutputStart first = BeginChainOutput(0);
    EXPECT_EQ(first.segmentCount, 1);
    EXPECT_EQ(first.pen, 3);
    EXPECT_EQ(BeginChainOutput(1).segmentCount, 2);
    EXPECT_EQ(BeginChainOutput(2).segmentCount, -1);
    EXPECT_EQ(BeginChainOutput(-1).segmentCount, -1);
}

}  // namespace
