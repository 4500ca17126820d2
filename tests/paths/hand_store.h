// Test fixture: a path store filled by hand, segment by segment and chain by
// chain, with the same memory layout InitPathStore gives (one point block, an
// output scratch buffer for a whole block). Everything is allocated through
// AllocateMemory into state.store, so ResetMonitorState() frees it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/packed_point.h"

namespace hand {

constexpr int32_t kSegmentSlots = 1024;
constexpr int32_t kChainSlots = 512;

inline void MakeStore(int32_t samePoint10 = 10, int32_t sameBlock10 = 60) {
    PathStore& s = state.store;
    s.segments = static_cast<Segment*>(AllocateMemory(sizeof(Segment) * kSegmentSlots));
    s.segmentCapacity = kSegmentSlots;
    s.chains = static_cast<Chain*>(AllocateMemory(sizeof(Chain) * kChainSlots));
    s.chainCapacity = kChainSlots;
    s.blocks[0] = static_cast<PackedPoint*>(AllocateMemory(sizeof(PackedPoint) * kBlockWords));
    s.blockCount = 1;
    s.cursor = s.blocks[0];
    s.room = kBlockWords;
    s.outputScratchValues = 2 * kBlockWords;
    s.outputScratch = static_cast<int32_t*>(AllocateMemory(sizeof(int32_t) * 2 * kBlockWords));
    s.tolerance = s.pointTolerance = samePoint10 + 1;
    s.blockTolerance = sameBlock10 + 1;
    s.segEnd = PackPoint(-99999, -99999);
    s.created = true;
}

inline PackedPoint P(int32_t x, int32_t y) {
    return PackPoint(x, y);
}

// Appends a closed segment; returns its 1-based index.
inline int32_t AddSegment(SegmentKind kind, int32_t pen, std::initializer_list<PackedPoint> words,
                          bool reversed = false, uint32_t penWord = 0,
                          uint32_t lineTypeWord = kNoLineTypeWord, uint32_t windowWord = 0) {
    PathStore& s = state.store;
    int32_t index = ++s.segmentCount;
    Segment& seg = s.segments[index - 1];
    seg.data = s.cursor;
    for (PackedPoint w : words) *s.cursor++ = w;
    s.room -= static_cast<int32_t>(words.size());
    seg.next = seg.prev = index;
    seg.shape = static_cast<uint32_t>(words.size()) | (static_cast<uint32_t>(kind) << kKindShift) |
                (static_cast<uint32_t>(pen) << kPenShift) | (reversed ? kReversedBit : 0);
    seg.penWord = penWord;
    seg.lineTypeWord = lineTypeWord;
    seg.windowWord = windowWord;
    return index;
}

inline int32_t AddPolyline(int32_t pen, std::initializer_list<PackedPoint> words) {
    return AddSegment(SegmentKind::Polyline, pen, words);
}

inline PackedPoint Entry(int32_t index) {
    const Segment& s = state.store.segments[index - 1];
    uint32_t n = s.shape & kWordCountMask;
    return (s.shape & kReversedBit) ? s.data[n - 1] : s.data[0];
}
inline PackedPoint Exit(int32_t index) {
    const Segment& s = state.store.segments[index - 1];
    uint32_t n = s.shape & kWordCountMask;
    return (s.shape & kReversedBit) ? s.data[0] : s.data[n - 1];
}

// Links the segments in the order given into a chain (a ring when asked);
// returns its 0-based position.
inline int32_t AddChain(std::vector<int32_t> segs, bool ring, int32_t pen = 0) {
    PathStore& s = state.store;
    for (size_t i = 0; i + 1 < segs.size(); ++i) {
        s.segments[segs[i] - 1].next = segs[i + 1];
        s.segments[segs[i + 1] - 1].prev = segs[i];
    }
    Chain& c = s.chains[s.chainCount];
    c = Chain{};
    c.first = segs.front();
    c.last = segs.back();
    c.start = Entry(segs.front());
    c.end = Exit(segs.back());
    c.group = static_cast<uint32_t>(pen) << kPenShift;
    if (ring) {
        s.segments[segs.front() - 1].prev = segs.back();
        s.segments[segs.back() - 1].next = segs.front();
        c.last = 0;
    }
    return s.chainCount++;
}

// A closed square as one Polyline ring, drawn counter-clockwise from its
// lower-left corner.
inline int32_t AddSquare(int32_t x, int32_t y, int32_t side, int32_t pen = 0) {
    int32_t seg =
        AddPolyline(pen, {P(x, y), P(x + side, y), P(x + side, y + side), P(x, y + side), P(x, y)});
    return AddChain({seg}, true, pen);
}

// The store chains' first segments in array order, for order checks.
inline std::vector<int32_t> FirstSegments() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < state.store.chainCount; ++i) out.push_back(state.store.chains[i].first);
    return out;
}

}  // namespace hand
