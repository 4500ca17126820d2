// The one store fixture of the tests: a store made by InitPathStore and filled
// through its own operations, the way shape recording fills it. Segments are
// begun by BeginSegment, which closes the one before into the chains, so the
// chains are those joining makes of what was drawn; words and bits are read
// and set only through the shared accessors. The default store is that of
// SamePoint 1 and SameBlock 6 (tolerances 11 and 61).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/packed_point.h"
#include "common/packed_words.h"
#include "paths/chain_joining.h"
#include "paths/path_store.h"

inline PackedPoint P(int32_t x, int32_t y) {
    return PackPoint(x, y);
}

// Starts from fresh records and a new store.
inline void FreshStore(int32_t samePoint10 = 10, int32_t sameBlock10 = 60) {
    ResetMonitorState();
    ASSERT_EQ(InitPathStore(samePoint10, sameBlock10), 0);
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
    Segment& g = SegmentAt(s.openSegment);
    g.shape = WithMoreWords(g.shape, 2);
    s.segStart = a;
    s.segEnd = b;
    s.segPen = pen;
    return 0;
}

// Closes the last segment, as ordering does before it reads the chains.
inline int32_t CloseLast() {
    return BeginSegment(state.store.segPen, SegmentKind::Empty);
}

// The attribute words a segment copies when it begins.
struct SegmentWords {
    uint32_t penWord = 0;
    uint32_t lineTypeWord = kNoLineTypeWord;
    uint32_t windowWord = 0;
};

// Records a segment of the given data words as shape recording does: the
// attribute words in force (the pen's entry of the pen table, the line-type
// and window words), BeginSegment, the words at the cursor, and the segment's
// ends as segStart and segEnd (its first and last word unless given). The
// segment stays open until the next one begins or CloseLast. Returns its
// index, or BeginSegment's code.
inline int32_t Record(SegmentKind kind, int32_t pen, const std::vector<PackedPoint>& words,
                      const SegmentWords& attributes = {}) {
    InterpreterState& in = state.interp;
    in.penTable[pen] = attributes.penWord;
    in.lineTypeWord = attributes.lineTypeWord;
    in.windowWord = attributes.windowWord;
    int32_t begun = BeginSegment(pen, kind);
    if (begun != 0) return begun;
    PathStore& s = state.store;
    for (PackedPoint w : words) *s.cursor++ = w;
    s.room -= static_cast<int32_t>(words.size());
    Segment& g = SegmentAt(s.openSegment);
    g.shape = WithMoreWords(g.shape, static_cast<uint32_t>(words.size()));
    if (!words.empty()) {
        s.segStart = words.front();
        s.segEnd = words.back();
    }
    s.segPen = pen;
    return s.openSegment;
}
inline int32_t RecordLine(int32_t pen, const std::vector<PackedPoint>& words) {
    return Record(SegmentKind::Polyline, pen, words);
}

// A segment whose ends, as joining sees them, are given apart from its words:
// for the layouts shape recording never makes, such as a Polyline of one word
// inside a chain, which joining would otherwise close into a ring of its own.
inline int32_t RecordWithEnds(SegmentKind kind, int32_t pen, const std::vector<PackedPoint>& words,
                              PackedPoint start, PackedPoint end) {
    const int32_t index = Record(kind, pen, words);
    state.store.segStart = start;
    state.store.segEnd = end;
    return index;
}

// A closed square as one Polyline, drawn counter-clockwise from its
// lower-left corner: a ring of its own once closed.
inline int32_t RecordSquare(int32_t x, int32_t y, int32_t side, int32_t pen = 0) {
    return RecordLine(pen,
                      {P(x, y), P(x + side, y), P(x + side, y + side), P(x, y + side), P(x, y)});
}

// Closes the last segment and settles every chain, for tests that read the
// chains' links and bits without ordering them.
inline void CloseAndSettle() {
    ASSERT_EQ(CloseLast(), 0);
    SettleChains();
}

// Turns the chain at `position` the other way round, as joining does, with
// its start and end at its new first and last data word.
inline void Reverse(int32_t position) {
    ReverseChain(position);
    Chain& c = state.store.chains[position];
    c.start = EntryWord(SegmentAt(c.first));
    c.end = ExitWord(SegmentAt(c.last != 0 ? c.last : c.first));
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
