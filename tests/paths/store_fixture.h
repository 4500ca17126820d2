// A fresh store for SamePoint 1 and SameBlock 6 (tolerances 11 and 61), and
// helpers that fill it the way shape recording does.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/packed_point.h"
#include "paths/chain_joining.h"
#include "paths/path_store.h"

inline PackedPoint P(int32_t x, int32_t y) {
    return PackPoint(x, y);
}

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        ClearAllocationFailure();
        baseline_ = LiveAllocationCount();
        ASSERT_EQ(InitPathStore(10, 60), 0);
    }
    void TearDown() override {
        ClearAllocationFailure();
        ReleasePathStore();
        EXPECT_EQ(LiveAllocationCount(), baseline_);
    }
    int64_t baseline_ = 0;
};

// Begins a two-word segment from a to b and leaves it open, as LineTo does.
// The store closes a segment by segStart, segEnd, segPen and its word count
// alone, so the words themselves are not written here.
inline int32_t Draw(int32_t pen, PackedPoint a, PackedPoint b) {
    int32_t begun = BeginSegment(pen, SegmentKind::Polyline);
    if (begun != 0) return begun;
    PathStore& s = state.store;
    SegmentAt(s.openSegment).shape += 2;
    s.segStart = a;
    s.segEnd = b;
    s.segPen = pen;
    return 0;
}

// Closes the last segment, as ordering does before it reads the chains.
inline int32_t CloseLast() {
    return BeginSegment(state.store.segPen, SegmentKind::Empty);
}

// The data words of a segment, as (x, y) pairs in store order.
using Words = std::vector<std::pair<int32_t, int32_t>>;
inline Words WordsOf(int32_t index) {
    Words w;
    const Segment& g = SegmentAt(index);
    for (uint32_t i = 0; i < SegmentWordCount(g); ++i) {
        w.emplace_back(PointX(g.data[i]), PointY(g.data[i]));
    }
    return w;
}

// Segment indices of a chain from first along next (once round a ring), read
// after settling the chain as ordering does.
inline std::vector<int32_t> ChainWalk(int32_t position) {
    SettleChain(position);
    std::vector<int32_t> walk;
    const Chain& c = state.store.chains[position];
    int32_t seg = c.first;
    while (seg != 0 && walk.size() <= size_t(state.store.segmentCount)) {
        walk.push_back(seg);
        int32_t next = SegmentAt(seg).next;
        if (seg == c.last || next == seg || next == c.first) break;
        seg = next;
    }
    return walk;
}
