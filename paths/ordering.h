// Completes a page's chains, puts them into cutting order and walks them for
// emission. State: state.store (and the interpreter's attribute words, which
// the walk publishes).
#pragma once

#include <cstdint>

#include "common/monitor_state.h"
#include "common/packed_words.h"

struct OrderedChains {
    int32_t count = 0;        // kOrderFailed when completing the page failed
    Chain* chains = nullptr;  // the store's own array, in cutting order
};

struct SegmentOutput {
    SegmentKind kind = SegmentKind::Empty;
    // The segment starts at the current point (within blockTolerance) and is
    // cut without lifting the pen.
    bool continuing = false;
    int32_t valueCount = 0;
    int32_t* values = nullptr;  // state.store.outputScratch; null: the chain's links are broken
};

struct ChainOutputStart {
    int32_t segmentCount = -1;  // -1 when the position is not below the chain count
    int32_t pen = 0;
};

// Completes and orders the page, once per page. Closes the last drawing
// segment with BeginSegment(Empty); joins the open chains again at tolerance
// 201 and closes those whose ends meet within 201 (the chain in the last
// position is not examined by either pass); removes absorbed chains; computes
// boxes and parents (ComputeChainBounds). Then, when sortMode & 3 is not 0,
// runs the greedy nearest-first search (ManhattanCost when bit 0 is set, else
// BiasedCost; pens 0..maxPen in turn, or all together when bit 2 is set), in
// which every figure's inner figures are placed before it, and rearranges the
// array into the placing order. Open chains chosen by their end are reversed;
// rings start at their entry segment. Leaves tolerance = blockTolerance.
//
// Returns the chain count and the array; only first, last and group of each
// chain stay meaningful (start, end, order and windowWord are scratch).
// Returns count -1 and no chains when the store holds no memory, or when the
// last segment cannot be closed into the chains (no memory); the store is then
// left as BeginSegment left it.
// Takes only index memory (AllocateIndexMemory: the join rows or an end index,
// the nesting index, the search trees, Rearrange's gather), all of it freed before
// returning; where some cannot be had, that stage runs its literal scan, with
// the same result. Nothing of the store is allocated.
// On a large page the steps that each chain takes alone (settling and ring
// closing, the boxes, entering the placed chains and gathering their moved
// fields) split into chain ranges run on the cores the process may use
// (common/parallel.h); the result is the same for any split.
OrderedChains OrderChains(int32_t sortMode);

// Starts the walk of the chain at `position` (0-based, after OrderChains):
// returns its segment count and pen; segment count -1 (pen 0) when position is
// outside the array. The first segment handed out after this call is never
// continuing.
ChainOutputStart BeginChainOutput(int32_t position);

// Hands out the next segment of the chain begun last, whole, in the direction
// of cutting: x and y of each point (for an EllipseArc: centre x, centre y,
// rx, ry, start angle, end angle, rotation, the two angles swapped when it is
// traversed backwards). A segment whose entry point lies within `tolerance`
// of where the previous one ended is marked continuing, and a continuing
// Polyline of more than one point leaves its entry point out. Moves refPoint
// to the segment's exit point and publishes its pen, line-type and window
// words as the interpreter's current words. Call it exactly as many times as
// BeginChainOutput counted; values is null when the chain's links lead
// outside the segment array.
void NextSegmentOutput(SegmentOutput& out);

// Where a walk of the ordered chains is. The store keeps one, for
// BeginChainOutput and NextSegmentOutput; a walk of its own, with a scratch
// buffer of its own, lets several walks go at once over different chains
// (emission splits the page over the cores), each reading the store only.
struct OutputWalk {
    int32_t segment = 0;         // the next segment handed out
    PackedPoint refPoint = 0;    // where the last segment handed out ended
    bool atChainStart = false;   // the next segment handed out opens a chain
    int32_t* scratch = nullptr;  // room for a segment's values
    int32_t scratchValues = 0;   // values it holds: the store's 32768 for any segment
};

// The store's own walk, as a record; and where a walk of it leaves the store.
OutputWalk StoreWalk();
void KeepStoreWalk(const OutputWalk& walk);

// BeginChainOutput and NextSegmentOutput on `walk`, which publishes the
// segment's words in `published` instead of state.interp.
ChainOutputStart BeginChainOutputOn(OutputWalk& walk, int32_t position);
void NextSegmentOutputOn(OutputWalk& walk, InterpreterState& published, SegmentOutput& out);

// Costs from refPoint to p in 64 bits, so that no distance between int32
// points can reach the search's start value.
// |R.x - P.x| + |R.y - P.y|.
int64_t ManhattanCost(PackedPoint p);
// |R.y - P.y| plus, horizontally, twice a step toward larger x or half (rounded
// up) a step toward smaller x.
int64_t BiasedCost(PackedPoint p);
