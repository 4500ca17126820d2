// The search index laid out in parts: whatever the part count, every array
// the searches and placements read comes out as one part lays it out.
#include "paths/entry_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/monitor_state.h"
#include "common/parallel.h"
#include "paths/ordering.h"
#include "tests/paths/page_generator.h"
#include "tests/paths/store_fixture.h"
#include "translate/interpreter.h"
#include "translate/page_cycle.h"

namespace {

// Every field of one tree set, its nodes in the order of their numbers.
std::vector<int64_t> TreesImage(const SearchTrees& t) {
    std::vector<int64_t> image;
    if (t.trees == nullptr) return image;
    const int32_t slots = t.trees[t.keys].lo;
    for (int32_t k = 0; k <= t.keys; ++k) {
        image.push_back(t.trees[k].lo);
        image.push_back(t.trees[k].root);
    }
    for (int32_t s = 0; s < slots + kSearchLeaf; ++s) {
        image.insert(image.end(), {t.slotX[s], t.slotY[s], t.slotKey[s]});
    }
    int32_t nodes = 0;
    for (int32_t s = 0; s < slots; ++s) {
        const SearchOutcome& o = t.outcomes[s];
        image.insert(image.end(), {o.exitX, o.exitY, o.parentSub, o.chain, o.twin, o.sibling});
        image.push_back(t.holders[s]);
        nodes = std::max(nodes, t.holders[s] / 2 + 1);
    }
    for (int32_t k = 0; k < t.keys; ++k) nodes = std::max(nodes, t.trees[k].root + 1);
    for (int32_t i = 0; i < nodes; ++i) {
        const SearchNode& n = t.nodes[i];
        for (int side = 0; side < 2; ++side) {
            image.insert(image.end(), {n.minX[side], n.minY[side], n.maxX[side], n.maxY[side],
                                       n.minKey[side], n.child[side], n.live[side]});
        }
        image.insert(image.end(), {n.up, n.cellBits, n.owned});
    }
    return image;
}

std::vector<int64_t> IndexImage() {
    const SearchIndex& x = state.store.search;
    std::vector<int64_t> image{x.active, x.minX, x.minY, x.entryCount};
    for (int32_t pos = 0; x.innerLeft != nullptr && pos < state.store.chainCount; ++pos) {
        image.push_back(x.innerLeft[pos]);
    }
    const std::vector<int64_t> byGroup = TreesImage(x.byGroup);
    const std::vector<int64_t> byParent = TreesImage(x.byParent);
    image.push_back(static_cast<int64_t>(byGroup.size()));
    image.insert(image.end(), byGroup.begin(), byGroup.end());
    image.insert(image.end(), byParent.begin(), byParent.end());
    return image;
}

// Builds the index of the chains as they stand with one part and with
// several, and holds every layout to the one-part one.
void ExpectSameIndexForAnyPartCount(bool allPens) {
    std::vector<int64_t> reference;
    for (const int32_t parts : {1, 2, 3, 5, 8}) {
        ForcePartsForTests(parts);
        const bool built = BuildSearchIndex(allPens);
        ForcePartsForTests(0);
        ASSERT_TRUE(built);
        const std::vector<int64_t> image = IndexImage();
        const int32_t entries = state.store.search.entryCount;
        FreeSearchIndex();
        if (parts == 1) {
            reference = image;
            ASSERT_GT(entries, 8 * kSearchLeaf);
        } else {
            EXPECT_TRUE(image == reference) << parts << " parts";
        }
    }
}

// Pages of scattered, nested and pieced figures of several pens, large
// enough that the trees have many levels above the leaves, some laid out by
// the parts and some on the calling thread; some reach far out.
TEST(SearchIndexParts, AnyPartCountLaysOutTheSameIndex) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        JobPlan plan;
        plan.figures = seed % 3 == 0 ? 1500 : 150;
        plan.snakePieces = seed % 4 == 1 ? 300 : 0;
        plan.farOut = seed % 2 == 0;
        const std::string text = JobText(GenerateJob(seed, plan));
        for (const bool allPens : {false, true}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (allPens ? ", all pens" : ""));
            ResetMonitorState();
            ASSERT_EQ(InitTranslation(1 + static_cast<int32_t>(seed % 3), 6, true), 0);
            const auto* data = reinterpret_cast<const uint8_t*>(text.data());
            if (InterpretCommands(data, static_cast<int32_t>(text.size())) != PageEnd) {
                InterpretFinalData();
            }
            // Chains joined, settled and nested, none placed.
            OrderChains(0);
            ExpectSameIndexForAnyPartCount(allPens);
            ReleaseTranslation();
        }
    }
    ResetMonitorState();
}

// A square of four pieces, which joining makes a ring of four segments.
void RecordPiecedSquare(int32_t x, int32_t y, int32_t side) {
    RecordLine(0, {P(x, y), P(x + side, y)});
    RecordLine(0, {P(x + side, y), P(x + side, y + side)});
    RecordLine(0, {P(x + side, y + side), P(x, y + side)});
    RecordLine(0, {P(x, y + side), P(x, y)});
}

void RecordWidePage() {
    FreshStore(10, 60);
    std::mt19937 random(17);
    std::uniform_int_distribution<int32_t> anywhere(-(1 << 30), 1 << 30);
    std::uniform_int_distribution<int32_t> inFrame(1, 9000);
    RecordPiecedSquare(-500000, -500000, 300);
    RecordSquare(0, 0, 10000);
    for (int32_t i = 0; i < 3000; ++i) {
        const int32_t pen = i % 4;
        if (i % 3 == 0) {
            RecordSquare(inFrame(random), inFrame(random), 50, pen);
        } else {
            const PackedPoint a = P(anywhere(random), anywhere(random));
            RecordLine(pen, {a, P(PointX(a) + 7, PointY(a) - 3)});
        }
    }
    RecordPiecedSquare(500000, 500000, 300);
    OrderChains(0);
}

// Lines and squares of four pens anywhere in the coordinate range, some
// squares inside a frame: the codes differ in every digit, so that the sort
// makes each of its passes over entries that earlier passes have moved.
TEST(SearchIndexParts, WidePagesLayOutTheSameIndex) {
    for (const bool allPens : {false, true}) {
        SCOPED_TRACE(allPens ? "all pens" : "pens apart");
        RecordWidePage();
        ExpectSameIndexForAnyPartCount(allPens);
    }
    ResetMonitorState();
}

// A ring's entries are counted ahead from its segment count, which a part's
// room follows: a ring that makes fewer than its count leaves the runs after
// it to close up, one that makes more than its run has room for sends the
// chains to a single run, and the index comes out as one part lays it out.
TEST(SearchIndexParts, RingsMakingOtherThanTheirCountLayOutTheSameIndex) {
    struct Case {
        const char* name;
        int32_t firstRingBy;  // added to the first four-segment ring's count
        int32_t lastRingBy;   // and to the last one's
    };
    const Case cases[] = {{"fewer than counted", 3, 0}, {"more than its run has room for", -3, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordWidePage();
        Chain* first = nullptr;
        Chain* last = nullptr;
        for (int32_t pos = 0; pos < state.store.chainCount; ++pos) {
            Chain& chain = state.store.chains[pos];
            if (chain.last != 0 || chain.segments != 4) continue;
            if (first == nullptr) first = &chain;
            last = &chain;
        }
        ASSERT_NE(first, last);
        first->segments += c.firstRingBy;
        last->segments += c.lastRingBy;
        ExpectSameIndexForAnyPartCount(false);
    }
    ResetMonitorState();
}

}  // namespace
