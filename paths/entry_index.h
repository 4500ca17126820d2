// The index of entry points with which the cutting-order search finds the
// nearest unplaced chain without scanning them all. State:
// state.store.search (a SearchIndex), held only while OrderChains runs.
//
// Entries: an open chain's start (the entry word of its first segment) and end
// (the exit word of its last segment), and the entry word of every segment of
// a ring, taken once the chains are settled and before anything is placed.
// One KD-tree per pen group answers the search without a filter, one per
// parent chain the search among a figure's direct inner chains. A placed
// chain's entries leave both (live counts along their paths), so a search
// never descends into a region that holds nothing unplaced.
//
// The answer is the literal scan's winner: the least cost; among equal costs a
// ring's Polyline segment over anything else; then the earliest array
// position; within an open chain its start before its end; within a ring the
// earlier segment counted from `first`. A subtree is skipped only when the
// least cost any point of its box can have is strictly above the best so far
// (exact for both cost functions, which are separable in x and y), since an
// equal cost can still win a tie.
//
// Cost: a search is a nearest-neighbour descent, logarithmic on pages of
// scattered figures; building is n log n. A search degrades toward the scan
// (every unplaced entry) only where very many entries lie at the same least
// cost and no tie rank can settle them early: a ring of thousands of segments
// whose starts are all equally far from the reference point, thousands of
// entries on one point. Equal costs on a coarse grid (the benchmark's TieGrid
// page) are settled by the tie ranks kept in the tree. Memory comes from
// AllocateIndexMemory; when it cannot be had the search scans.
#pragma once

#include <cstdint>

#include "common/packed_point.h"

// Builds the index over every chain not yet placed; allPens puts every pen
// into one group (key 0), otherwise a chain's group key is its pen. False when
// its memory cannot be had (nothing is held then).
bool BuildSearchIndex(bool allPens);

// Frees the index; harmless when nothing is held.
void FreeSearchIndex();

// Takes the chain's entries out of the index, and counts it off its parent's
// unplaced inner chains. Call when the chain is placed.
void RemoveFromSearch(int32_t position);

// The winning entry among the unplaced chains of group `groupKey` (filter 0)
// or among the unplaced chains whose parent is `filter`; chain -1 when there
// are none. `manhattan` picks the cost from refPoint.
struct SearchHit {
    int32_t chain = -1;   // 0-based position
    int32_t sub = 0;      // open chain: 0 entered at its start, 1 at its end
    int32_t segment = 0;  // the segment entered (rings)
    PackedPoint point = 0;
    PackedPoint exit = 0;
    int64_t cost = 0;
};
SearchHit FindNearestEntry(bool manhattan, int32_t groupKey, int32_t filter);

// Unplaced chains whose parent is the chain at `position`.
int32_t UnplacedInnerCount(int32_t position);
