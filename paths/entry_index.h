// The index of entry points with which the cutting-order search finds the
// nearest unplaced chain without scanning them all. State:
// state.store.search (a SearchIndex), held only while OrderChains runs.
//
// Entries: an open chain's start (the entry word of its first segment) and end
// (the exit word of its last segment), and the entry word of every segment of
// a ring, taken once the chains are settled and before anything is placed.
// One tree per pen group answers the search without a filter, one per parent
// chain the search among a figure's direct inner chains (those are built
// only when some chain has a parent). Both come from one
// sort: the entries are sorted by the Z-order code of their points (a radix
// sort that skips the digits they all share), then stably by pen, which is the
// order of the pen trees' slots; the parents' trees copy their slots from
// there in that order, without reading the entries again. A tree splits its
// slots where their codes first differ, so its children are disjoint quadrants
// (or halves) of the plane, down to leaves of at most kSearchLeaf slots; a
// node keeps, for each child, the box and least tie key of what is still
// unplaced there. A placed chain's entries leave both trees: the node that
// holds a leaf keeps an exact view of it, a node higher up is told only when
// a child has emptied (and stops once its view comes out unchanged). So a
// higher view may keep a box wider and a key lower than what is left there:
// its bounds stay true, only looser, and a search may look into a child it
// would have passed by. Beside its
// slot each entry keeps what its placement needs (its exit or segment, its
// chain's parent, the slot of its chain's next entry in the same trees and its
// own slot in the other trees, and whether its chain has inner chains at
// all), so that a placement reads nothing laid out by position but, for a
// chain with inner chains, its count of those still unplaced.
//
// The answer is the literal scan's winner: the least cost; among equal costs a
// ring's Polyline segment over anything else; then the earliest array
// position; within an open chain its start before its end; within a ring the
// earlier segment counted from `first`. Entry ids follow that order, so the
// tie key is (not a ring's Polyline, id). A child is skipped only when the
// least cost any point of its box can have is strictly above the best so far,
// or equal with no better key (exact for both cost functions, which are
// separable in x and y). A leaf's slots are kept field by field, and a search
// works out all of a leaf's costs at once in 32-bit lanes, then takes the least
// and, among its equals, the least key: the cost splits exactly into the least
// cost of the leaf's box and what each point costs beyond it from r moved onto
// the box, which fits a lane unless the box is about 2^30 units across (such a
// leaf is scanned slot by slot in 64 bits). Successive searches of one tree
// start at the leaf that holds the new reference point, the last winner's exit
// (the winner's own entry for a ring, its other end's for an open chain), and
// go up from it: at each node the other child, until a node whose cell holds
// all of its tree's entries that lie there has no point outside the cell that
// can cost as little as the best (an equal cost outside could still win a tie).
//
// Cost: building is linear but for the sort's passes (one per digit of at most
// 12 bits, as few digits as cover the bits in which the page's extent lets
// the codes differ: three on a page up to 2^18 units across, four up to 2^24)
// and the tree's splits (a binary search per node). On a page of more than a
// quarter million chains (an index far larger than the caches) its passes
// split into parts on the cores the process may use: making the entries (by runs of chains, each
// from where the room of the runs before it ends, closed up should a run make fewer), coding them,
// each pass of the sort and the distribution of the parent trees' slots (each part counts and
// scatters its own run, the parts' offsets taken key by key in part order, which is where one pass
// puts every entry), filling the pen trees' slots and linking the slots of both; so the first touch
// of most of the index's fresh memory is shared out too. A tree of that many entries has its top
// nodes laid out on the calling thread and the subtrees below them (a few per part) built in parts,
// into the numbers that building it whole gives them. Smaller pages build on the calling thread:
// the searches that follow there read the index faster from its own caches
// than the parts would have saved.
//
// A search from the last exit's leaf reads a few nodes on pages of scattered
// figures, a search from the root about the tree's depth, which is at most
// the 64 bits of a code plus the halvings of entries on one point. A search
// degrades toward the scan (every unplaced entry) only where very many
// entries lie at the same least cost and no tie key can settle them early: a
// ring of thousands of segments whose starts are all equally far from the
// reference point, thousands of entries on one point. Equal costs on a coarse
// grid (the benchmark's TieGrid page) are settled by the least keys kept in
// the nodes. The views left looser by removals cost a search a few more
// nodes where placed and unplaced entries interleave (on the benchmark pages
// about 3% more search time, for about 40% less removal time).
//
// Memory (about 120 bytes per entry while the trees are built and 90 while
// they are searched, 100 and 45 when no chain has a parent, 4 per chain, and
// while building 96 KiB of digit counts and 4 bytes per chain of parent
// counts per part; the parent trees' outcomes take over the block the
// entries were made in) comes from AllocateIndexMemory; when it cannot be had
// the search scans.
#pragma once

#include <cstdint>

#include "common/packed_point.h"

// Builds the index over every chain not yet placed; allPens puts every pen
// into one group (key 0), otherwise a chain's group key is its pen. False when
// its memory cannot be had (nothing is held then).
bool BuildSearchIndex(bool allPens);

// Frees the index; harmless when nothing is held.
void FreeSearchIndex();

// The winning entry among the unplaced chains of group `groupKey` (filter 0)
// or among the unplaced chains whose parent is `filter`; chain -1 when there
// are none. `manhattan` picks the cost from refPoint.
struct SearchHit {
    int32_t chain = -1;   // 0-based position
    int32_t sub = 0;      // open chain: 0 entered at its start, 1 at its end
    int32_t segment = 0;  // the segment entered (rings; 0 for an open chain)
    PackedPoint point = 0;
    PackedPoint exit = 0;
    int64_t cost = 0;
    bool ring = false;
    bool ringPolyline = false;  // a ring entered at a Polyline segment (it takes equal costs)
    int32_t parent = 0;         // the chain's parent (1-based), 0 for none
    bool hasInner = false;      // the chain is the parent of some chain (placed or not)
    // Where the hit was found, for RemoveFromSearch.
    bool byParent = false;
    int32_t slot = -1;
    int32_t holder = -1;  // the leaf that holds the slot
};
SearchHit FindNearestEntry(bool manhattan, int32_t groupKey, int32_t filter);

// Takes the hit's chain's entries out of the index, and counts it off its
// parent's unplaced inner chains. Call when the chain is placed.
void RemoveFromSearch(const SearchHit& hit);

// Unplaced chains whose parent is the chain at `position`: zero whenever the
// hit of that chain says it has no inner chains.
int32_t UnplacedInnerCount(int32_t position);
