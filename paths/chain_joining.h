// When points meet, and how segments and chains are linked. State: state.store.
//
// Two points meet when their ApproxDistance is at most state.store.tolerance
// (pointTolerance while a page is filled, 201 while ordering joins chains).
// Every scan order and tie-break below decides which segments end up in one
// chain and in which direction, and so the bytes cut: keep them as they are.
#pragma once

#include <cstdint>

#include "common/packed_point.h"
#include "common/saturate.h"

// Octagonal integer estimate of the Euclidean distance: with dx = |ax - bx|,
// dy = |ay - by|, big the larger and small the smaller, big + (small - big/4)/2
// when small > big/4, else big (integer divisions rounding down). Computed in
// 64 bits so that any two int32 points give a defined result; results above
// the int32 range are saturated to INT32_MAX.
// (0,0)-(10,0) 10; (0,0)-(10,3) 10; (0,0)-(10,4) 11; (0,0)-(10,10) 14.
int32_t ApproxDistance(PackedPoint a, PackedPoint b);

// The same estimate from the differences dx and dy (either sign), for a scan
// that has them at hand already.
inline int32_t ApproxDistanceOfSteps(int64_t dx, int64_t dy) {
    const int64_t ax = dx < 0 ? -dx : dx;
    const int64_t ay = dy < 0 ? -dy : dy;
    const int64_t big = ax > ay ? ax : ay;
    const int64_t small = ax > ay ? ay : ax;
    const int64_t quarter = big / 4;
    return SaturateToInt32(small > quarter ? big + (small - quarter) / 2 : big);
}

// 0 when the points do not meet within the tolerance in force, else their
// ApproxDistance raised to 1 when it is 0 (so distances 0 and 1 rank equal).
int32_t MeetDistance(PackedPoint a, PackedPoint b);

// Closes the open segment S (its ends segStart and segEnd, its pen segPen):
//  1. When its own ends meet, it becomes a ring of one: a new chain with last 0.
//  2. Otherwise the first chain in array order with pen segPen, windowWord
//     equal to the interpreter's current windowWord and last != 0 whose ends
//     meet S takes it, the cases tried in this order for each chain:
//     a. chain end meets segStart: appended;
//     b. chain end meets segEnd: appended reversed;
//     c. chain start meets segEnd: prepended;
//     d. chain start meets segStart: prepended reversed.
//     The chain then closes into a ring when its start and end meet, or else
//     absorbs later chains at the side that grew (JoinChain).
//  3. When no chain takes it, S starts a chain of its own (NewChain).
// Returns 0, or kChainArrayFull from NewChain (then S is in no chain and stays open).
int32_t AttachSegment();

// Lets the chain at `position` (open, not absorbed) absorb later chains at its
// end (atEnd 1) or start (atEnd 0): among the open chains after it of the
// same pen and windowWord, the end nearest by MeetDistance is taken, a B end
// reversing B first, until none meets. Strictly smaller wins: on equal
// distances the earlier position wins, and within one chain its start wins
// over its end. Absorbed chains get first = last = 0. Never closes a ring and
// never looks at chains before `position`. Does nothing for a ring or an
// absorbed chain.
void JoinChain(int32_t atEnd, int32_t position);

// Joining may leave a chain's segments stored the other way round (its
// `flipped` set) instead of rewriting them at every turn. Settling stores them
// plainly again: every segment's next, prev and reversed bit then read as
// written here. Ordering settles every chain before it reads links or bits;
// anything else that reads them before ordering (tests, tools) settles first.
void SettleChain(int32_t position);
void SettleChains();

// Reverses the chain at `position` (settling it first): swaps first and last and, along the old
// next links, toggles every segment's reversed bit and swaps its next and prev.
// start and end are left as they are (the callers set the points they need).
// A ring (last 0) keeps first and last 0 and has its links reversed in place.
void ReverseChain(int32_t position);
