// The ends of the open chains in rows, for ordering's join pass at tolerance
// 201. State: state.store.endRows (an EndRows), held only during that pass.
//
// In that pass no segment is added: a chain's end only ever moves onto an end
// of the chain it absorbs. So the ends are sorted once, by pen, window word,
// row (the tolerance's height) and x, and a query for the join partner of a
// point looks at the two or three rows its tolerance touches, each from the
// first end at x - tolerance to the last at x + tolerance: contiguous memory,
// where a hash of moving ends would touch a cache line per end. The answers
// are those of the literal scan in chain_joining.cpp.
//
// Cost: building is a sort of the ends (n log n); a query costs a probe and a
// binary search over sampled x per row plus the ends within the tolerance's
// band of x in those rows, dead ends included. Where k ends lie within one
// band (a dense sheet: the benchmark's DenseSegments page; thousands of pieces
// meeting at one point), a query costs k, at most what the scan costs. Memory comes from
// AllocateIndexMemory; without it the pass runs on the end index or the scan.
#pragma once

#include <cstdint>

#include "paths/end_index.h"

// Builds the rows over every open chain, for the tolerance in force. False
// when the memory cannot be had (nothing is held then).
bool BuildEndRows();
void FreeEndRows();
bool EndRowsUsable();

// The partner that FindJoinPartner names, from the rows.
JoinPartner FindJoinPartnerInRows(int32_t position, bool atEnd);

// Chain `position` absorbed chain `absorbed` at its end (atEnd) or start: its
// new point there is the absorbed chain's end `farSide` (1 its end, 0 its
// start). The absorbed chain's ends leave.
void HandOverEnd(int32_t position, bool atEnd, int32_t absorbed, int32_t farSide);
// The chain at `position` leaves the rows (its turn in the pass is over).
void RemoveRowEnds(int32_t position);
