// The nesting relation of chain boxes, and the index that finds the chains
// enclosing a chain without looking at every other one. State: state.store.
//
// Both parent passes (the all-pairs scan of chain_bounds.cpp and the indexed
// one here) read a chain's box from `start` (lower-left) and `end`
// (upper-right), as the box pass leaves them, and decide with the predicates
// below, so the two cannot drift apart.
//
// Why a k-d tree. B encloses A when B.minX <= A.minX + 30, B.minY <= A.minY +
// 30, B.maxX >= A.maxX - 30, B.maxY >= A.maxY - 30 and B's width plus height
// is at least A's plus 30: with the keys (minX, minY, -maxX, -maxY, -(width +
// height)) that is "every key of B is at most a limit taken from A", an
// orthant query in five dimensions whose answer is exactly A's enclosers. A
// static k-d tree answers it on any coordinate range, the int32 extremes
// included, without a cell size to choose: a page mixes a frame the size of
// the sheet with figures of a few units, which a grid serves only with a level
// per scale. The tree needs linear memory and one block, is built in
// O(n log n), and gives the size condition a key of its own, so that boxes
// that nearly equal A (within the slack on every side but not 30 larger) are
// cut off by the tree instead of being reported and dropped one by one.
//
// Cost. Building is O(n log n), in one block of about 100 bytes per chain. A
// query visits the nodes whose key ranges reach past A's limits and reports
// the enclosers it finds; the fold then takes them in array order. Separate
// figures, and figures inside a common frame, visit a few paths of the tree:
// O(log n) nodes, or O(log^2 n) beside a frame, whose size key makes the nodes
// on its path split by size. Two kinds of page stay worse than n log n:
//  - Deep nesting. The fold takes every encloser, as the scan does, so it
//    costs the sum of the encloser counts: n^2/2 for n concentric squares
//    (5e7 for 10,000), the scan's order with a smaller constant. No shortcut
//    is known to give the same parent: whether an encloser replaces the best
//    depends on the best so far, and replacing is not transitive (each
//    replacement may lie up to 30 outside the one before), so every encloser
//    is seen, in order.
//  - Boxes that overlap without nesting, many of which reach past A's limits
//    on some keys but not on all (long strips crossing each other, heaps of
//    boxes sharing corners): a query then also visits nodes that hold no
//    encloser. The widest-key split gives no worst-case bound below O(n)
//    nodes per query (the O(n^(4/5)) of a 5-d tree needs splits that take the
//    keys in turn, which serve mixed pages worse); pages of 100,000 random
//    crossing strips, or of random boxes piled so densely that each has 160
//    enclosers, visit 130 to 300 nodes per chain.
// The enclosers of a chain are put in array order by a comparison sort while
// they are few and by a bitmap over positions when they are many, so that
// ordering them costs no more than reporting them.
#pragma once

#include <cstdint>

#include "common/monitor_state.h"
#include "common/packed_point.h"

constexpr int64_t kNestSlack = 30;

// A chain's box in 64 bits, so that the slack and the sizes of boxes at the
// int32 ends stay exact.
struct NestBox {
    int64_t minX, minY, maxX, maxY;
};

inline NestBox BoxOf(const Chain& c) {
    return {PointX(c.start), PointY(c.start), PointX(c.end), PointY(c.end)};
}

// Width plus height.
inline int64_t BoxSize(const NestBox& b) {
    return (b.maxX - b.minX) + (b.maxY - b.minY);
}

// Every side of `inner` lies inside `outer` or pokes out by at most 30.
inline bool HoldsWithinSlack(const NestBox& outer, const NestBox& inner) {
    return outer.minX <= inner.minX + kNestSlack && outer.minY <= inner.minY + kNestSlack &&
           outer.maxX >= inner.maxX - kNestSlack && outer.maxY >= inner.maxY - kNestSlack;
}

// The size condition keeps two chains with the same box from enclosing each
// other, so parents form no cycles.
inline bool Encloses(const NestBox& b, const NestBox& a) {
    return HoldsWithinSlack(b, a) && BoxSize(b) - BoxSize(a) >= kNestSlack;
}

// A later encloser replaces the best when it nests inside it and is not much
// larger; of two nearly equal boxes the later one thereby wins.
inline bool Replaces(const NestBox& b, const NestBox& best) {
    return HoldsWithinSlack(best, b) && BoxSize(b) - BoxSize(best) <= kNestSlack;
}

// Sets every chain's parent exactly as FindParentsByScan (chain_bounds.h)
// does, finding each chain's enclosers through a k-d tree per pen. The index
// lives in one block from AllocateIndexMemory, freed before returning.
// Returns false, having changed nothing, when that block cannot be had.
bool FindParentsByIndex();
