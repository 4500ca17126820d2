// The index of open chains' ends that attaching and joining consult instead of
// scanning the chain array. State: state.store.ends (an EndIndex).
//
// Every end of every open chain lies in one table of slots, open addressing
// by (pen, window word, grid cell) with linear probing, each slot holding the
// end's point, window word, pen and serial inline: a probe reads the slots of
// its run, usually one cache line, and no chain until an end meets. Two
// points that meet (ApproxDistance <= tolerance) differ by at most the
// tolerance in each coordinate, so a query reads the runs of the cells that
// the square of the tolerance around its point touches, and checks the ends
// it finds there exactly as the scan does. Cells are powers of two, at least
// half the tolerance wide (at most 5 x 5 of them per query) and at most 64
// tolerances, sized at every growth of the table to hold about one end
// each: on a sparse page one cell answers most queries. The answers are those
// of the literal scans in chain_joining.cpp, which run instead whenever the
// index is not active (its memory could not be had, the page has more than
// 2^26 chains, or the store was built by hand).
//
// Cost: a query costs the ends in its cells' runs, about constant on pages of
// scattered figures; the table is at most half full, so runs stay short.
// Where k open ends lie within the tolerance of a point (thousands of
// unjoined pieces ending in one small spot, or a SamePoint so large that
// every end is within reach of every other) a query costs k, up to what the
// scan costs (every open chain), and stays correct: such a page costs n x k.
// The benchmark's DenseSegments page has hundreds of ends within ordering's
// tolerance of every end. Memory: 32 to 128 bytes per open end in the table
// (rebuilt at four times the size when half full) and 12 bytes per chain
// ever made.
//
// Memory comes from AllocateIndexMemory; a failed allocation drops the index
// for the rest of the stage (the page's filling, or ordering's join pass),
// never the page.
#pragma once

#include <cstdint>

#include "common/packed_point.h"

// Builds the index over every open chain of the array, for the tolerance in
// force. False (index inactive) when its memory cannot be had.
bool BuildEndIndex();

// Frees the index; harmless when nothing is held.
void FreeEndIndex();

// True when queries may be answered by the index: it is active and built for a
// tolerance at least the one in force.
bool EndIndexUsable();

// Keeping the index in step with the chains (each does nothing while the
// index is inactive). A new chain at `position` (its serial already set) is
// entered with both ends; a chain that closes into a ring or is absorbed
// leaves; a chain whose start or end point moved is re-entered at that end.
void EnterNewChain(int32_t position);
void RemoveChainEnds(int32_t position);
void MoveChainEnd(int32_t position, bool atEnd);
// After the chain array was compacted: every live chain's position is known
// again by its serial.
void RenumberEndIndex();

// Asks for the slots that FindAttachingChain will read for an end at p of a
// segment of this pen, closed under the window word in force now: shape
// recording calls it once a segment's end points are most likely final (a
// curve's at once, a line's after its drawing command), so that the misses
// overlap the reading of the next command. Changes nothing.
void PrefetchEndsNear(PackedPoint p, int32_t pen);

// The lowest position of an open chain with pen segPen and the interpreter's
// windowWord one of whose ends meets segStart or segEnd; -1 when none.
int32_t FindAttachingChain();

// For the chain at `position` (open), the join partner at its end (atEnd) or
// start: among the open chains after it with its pen and window word, the
// least nonzero MeetDistance to its point, then the earlier position, then
// the partner's start before its end. position -1 when none meets.
struct JoinPartner {
    int32_t position = -1;
    bool isEnd = false;
    int32_t distance = 0;  // its nonzero MeetDistance
};

// The order the scan keeps, for the indexes that meet candidates in any
// order: the least distance, then the earlier position, then start before end.
inline void OfferJoinPartner(JoinPartner& best, int32_t distance, int32_t position, bool isEnd) {
    if (best.position >= 0 &&
        (distance > best.distance ||
         (distance == best.distance &&
          (position > best.position || (position == best.position && (isEnd || !best.isEnd)))))) {
        return;
    }
    best = JoinPartner{position, isEnd, distance};
}
JoinPartner FindJoinPartner(int32_t position, bool atEnd);
