// Boxes, parents and the largest pen of a page's chains. State: state.store.
#pragma once

#include <cstdint>

// Called once per page by OrderChains, with the chain array compacted (no
// absorbed chains) and the segments linked as the store leaves them.
//
// For every chain, replaces `start` by the lower-left corner (smallest x,
// smallest y) and `end` by the upper-right corner (largest x, largest y) of
// its box, and sets `parent` (bits 0-22 of `group`) to the 1-based position of
// the chain of the same pen that encloses it most tightly, or leaves it 0.
// Sets `maxPen` to the largest chain pen (0 without chains).
//
// The box starts at the chain's old `start` and takes in, for each segment
// whatever its direction: every data word of a Polyline or ThreePointArc;
// the whole disc of a Circle (centre and radius from its stored diameter);
// P0, the curve's midpoint and P3 of a Bezier; and the samples of an
// EllipseArc at its ends and at every 15 degrees of the ellipse parameter in
// between. The arithmetic is 64-bit and saturates at the int32 range, so
// extreme coordinates give defined (clamped) boxes.
//
// B encloses A when B's box holds A's within a slack of 30 on every side and
// B's width plus height exceeds A's by at least 30 (so the relation has no
// cycles). The first enclosing chain in array order is the best; a later one
// replaces it when it lies within the best (same slack) and its width plus
// height exceeds the best's by at most 30.
//
// Cost: one read of every segment and its words. After joining, the
// segments of a chain lie wherever they were recorded, and each link is known
// only once the record before it has arrived, so the boxes of 32 chains are
// gathered at once, a segment of each in turn, with every record and its
// words asked for a turn of the 32 before they are read: the memory waits of
// a page larger than the caches overlap instead of adding up. A chain's box
// reads only its own segments, so on a large page the chains split into
// ranges whose boxes are gathered on the cores the process may use.
//
// The parents are found through the nesting index (nesting_index.h), whose
// memory is freed before returning; when it cannot be had, FindParentsByScan
// runs instead, with the same result. Nothing else is allocated.
void ComputeChainBounds();

// The least chains a part of ordering's per-chain passes takes (the boxes,
// the settling, the entering and the gather): some thousands of chains' work
// against tens of microseconds to start a thread.
constexpr int64_t kLeastChainsPerPart = 8192;

// Sets every chain's parent from the boxes already in `start` and `end`, by
// examining, for each chain, every other chain of the array in ascending
// position: quadratic, and the reference the nesting index is held to.
// Allocates nothing.
void FindParentsByScan();
