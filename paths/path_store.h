// The segment and chain store of one page. State: state.store.
//
// Shape recording writes every drawing element as one Segment whose data words
// lie in a point block; whenever a new segment begins, the open one is closed
// into the chains (see chain_joining.h). Segment and chain indices are 1-based
// positions into the two arrays; chain positions are 0-based.
//
// The store holds memory between InitPathStore and ReleasePathStore only
// (state.store.created). Nothing outside it keeps a reference into its arrays,
// blocks or outputScratch across ReleasePathStore; array growth and chain
// compaction move records, so no caller holds a Segment& or Chain& across
// BeginSegment, NewChain or GrowSegments.
#pragma once

#include <cstdint>

#include "common/monitor_state.h"
#include "common/packed_words.h"

// Creates the store for a page: tolerance = pointTolerance = samePoint10 + 1,
// blockTolerance = sameBlock10 + 1 (both saturated at the int32 range, so a
// registry value of any size gives a defined tolerance), order tolerance 201;
// 16384 segment slots, 8096 chain slots, one point block (cursor at its first
// word, room 16384), outputScratch with room for the largest segment
// (outputScratchValues = 32768 int32 values); no segment open, segEnd
// (-99999, -99999), segPen -1, pen up with no deferred point.
// Returns 0, or kNoMemory when any of the four allocations fails: then nothing is held
// and the store must not be used (created stays false). A store that is still
// held is released first.
int32_t InitPathStore(int32_t samePoint10, int32_t sameBlock10);

// Frees both arrays, every point block and outputScratch, and leaves a fresh,
// empty record (created false). Harmless when nothing is held.
void ReleasePathStore();

// Closes the open segment into the chains (AttachSegment) and opens a new one
// whose data begins at cursor, with wordCount 0, the given pen and kind, and
// the pen's PenTable word and the interpreter's lineTypeWord and windowWord.
// The caller then writes the words at cursor, advances cursor, lowers room,
// adds to the open segment's wordCount and sets segStart, segEnd and segPen.
//
// Pens are 0..15 (the interpreter keeps currentPen there; asserted). The one
// exception is the Empty segment with which ordering closes the last drawing
// segment: its pen is segPen, which is -1 on a page without drawing; it gets
// pen field 0 and pen word 0.
//
// When the open segment holds no data words, returns 0 and changes nothing:
// the empty segment stays open with its old kind and pen.
// Returns
//   0  on success;
//   kChainArrayFull when closing needed a chain slot and the chain array cannot grow: the
//      open segment stays open, unchanged, and nothing new is begun;
//   kNoMemory when the segment array cannot grow. The open segment has been closed
//      into the chains by then, and no segment is open (HasOpenSegment() is
//      false); a slot taken by this call is given back, so the next call
//      tries the growth again and takes the same slot.
int32_t BeginSegment(int32_t pen, SegmentKind kind);

// Appends a chain made of the open segment alone: start segStart, end segEnd,
// first = last = the open segment, the given pen in the group word (parent 0),
// the open segment's windowWord. When the array is full it is first compacted
// (absorbed chains, first == 0, removed, the others keeping their order); it
// doubles only when compaction leaves 253 free slots or fewer. The new chain
// gets the next serial and enters the end index (end_index.h); the page's first
// chain builds that index.
// Returns 0, or kChainArrayFull when that growth fails: the compacted array and its
// capacity stay as they are and no chain is appended.
int32_t NewChain(int32_t pen);

// Doubles the segment array (16384 slots at creation, so 32768 after the first
// growth), keeping every index. The arrays grow through GrowMemory: from the
// first growth on they mostly grow where they lie, without a copy (and a copy,
// where one is made, stays linear in the segments). Returns 0, or kNoMemory
// with array and capacity unchanged.
int32_t GrowSegments();

// True when a segment is open: begun and not yet closed into the chains.
inline bool HasOpenSegment() {
    return state.store.openSegment != 0;
}

// 1-based access.
inline Segment& SegmentAt(int32_t index) {
    return state.store.segments[index - 1];
}
inline uint32_t SegmentWordCount(const Segment& s) {
    return ShapeWordCount(s.shape);
}
inline SegmentKind SegmentKindOf(const Segment& s) {
    return ShapeKind(s.shape);
}
inline int32_t SegmentPen(const Segment& s) {
    return static_cast<int32_t>(ShapePen(s.shape));
}
inline bool SegmentReversed(const Segment& s) {
    return ShapeReversed(s.shape);
}
// A 1-based index that names a segment in use.
inline bool ValidSegment(int32_t index) {
    return index >= 1 && index <= state.store.segmentCount;
}
// First and last data word of a segment in the direction it is traversed; 0
// for a segment without words.
inline PackedPoint EntryWord(const Segment& s) {
    uint32_t words = SegmentWordCount(s);
    if (words == 0 || s.data == nullptr) return 0;
    return SegmentReversed(s) ? s.data[words - 1] : s.data[0];
}
inline PackedPoint ExitWord(const Segment& s) {
    uint32_t words = SegmentWordCount(s);
    if (words == 0 || s.data == nullptr) return 0;
    return SegmentReversed(s) ? s.data[0] : s.data[words - 1];
}
// Asks for the cache line at p ahead of its use; changes nothing, and p may be
// any address. Written as the instruction itself: GCC 12 drops a pair of
// __builtin_prefetch calls under conditions as the one below.
inline void PrefetchMemory(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    if (p != nullptr) asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

// Asks for the first and the last of a segment's words: a walk reads one or
// both, and they lie in different cache lines when the segment is long.
inline void PrefetchSegmentWords(const Segment& s) {
    PrefetchMemory(s.data);
    const uint32_t words = SegmentWordCount(s);
    if (s.data != nullptr && words > 1) PrefetchMemory(s.data + (words - 1));
}

// For passes that go through the chains in array order, each to segments
// and words that may lie anywhere in the store: asks for the segment of the
// chain eight places after `position` and for the words of the one four places
// after it (whose segment was asked for four calls before), so that the memory
// waits of the chains ahead overlap the work on this one.
inline void PrefetchChainsAhead(int32_t position) {
    const PathStore& s = state.store;
    if (position + 8 < s.chainCount && ValidSegment(s.chains[position + 8].first)) {
        PrefetchMemory(&SegmentAt(s.chains[position + 8].first));
    }
    if (position + 4 < s.chainCount && ValidSegment(s.chains[position + 4].first)) {
        PrefetchMemory(SegmentAt(s.chains[position + 4].first).data);
    }
}
inline int32_t ChainPen(const Chain& c) {
    return static_cast<int32_t>(GroupPen(c.group));
}
inline int32_t ChainParent(const Chain& c) {
    return static_cast<int32_t>(GroupParent(c.group));
}
