// The nesting relation of chain boxes, and the index that finds the chains
// enclosing a chain without looking at every other one. State: state.store.
//
// Both parent passes (the all-pairs scan of chain_bounds.cpp and the indexed
// one here) read a chain's box from `start` (lower-left) and `end`
// (upper-right), as the box pass leaves them, and decide with the predicates
// below, so the two cannot drift apart.
//
// Why a grid of levels. B encloses A only if B's box, grown by the slack on
// every side, holds A's whole box, so in particular A's lower-left corner.
// Each chain is filed once, by pen, in the level whose cell side is the
// smallest power of two above the span of its grown box, at its anchor: the
// cell holding the grown box's lower-left corner. A grown box is narrower
// than its cell, so an encloser's anchor is the cell holding A's corner, the
// one left of it, or the two below those: A looks at two runs of two cells
// in each level that can hold an encloser, and tests what it finds there
// with Encloses. A level per scale serves a page that mixes a frame the size
// of the sheet with figures of a few units: each is found among chains of its
// own size. A thin box is filed in cells 16, 256, ... (up to 16^6) times
// longer than wide along its length, so that a long strip is looked at only
// by chains near its own line, not by every chain under its cell.
//
// Why sorted runs and not a hash table. Memory is what a query pays for
// here: a cache line from beyond a few MB costs as much as some hundreds of
// comparisons. The chains of a level lie in one array sorted by cell, row by
// row, and the chains look up in that same order, level after level, so
// that the cells a chain looks at lie next to those the chain before it
// looked at: a search gallops out from where the last one ended, and in the
// levels of larger chains the two runs are mostly the same as the last
// chain's and are taken again without searching. Where a bucket spans at
// most 32 cells per chain (a sheet evenly strewn), it also keeps a bit per
// cell, with counts, and the first record of each occupied cell: a chain
// reads two bits a row, most of them clear on a sparse sheet, and finds its
// runs without a search. A hash table would place
// neighbouring cells at random, a miss per probe. Filing a chain once, not
// in each cell its box overlaps, keeps the array at one record per chain
// (the copies, two or three per chain on common pages, cost more to move
// than the four cells cost to look at). A chain looks for enclosers only
// when some chain of its pen is 30 larger, and is filed only when some chain
// of its pen is 30 smaller: a page of equal figures builds nothing.
//
// Why a gate. On a sheet of separate figures almost no chain has an
// encloser, and the lookups that prove it (a few buckets of like size, two
// rows each) were most of the cost. So each pen's small buckets (cells at
// most 16 gate cells a side) also mark, in one grid of at most 16 one-byte
// cells per chain, the largest size (rounded up) of the boxes whose expanded
// box overlaps each cell. A chain whose corner's cell holds nothing 30
// larger than itself has no encloser there, and looks only at the larger
// buckets, which on such a sheet hold few chains. The grid lies in the
// spare half of the records, free once they are sorted. It is marked only
// once the first 1024 chains of the pen, looked up without it, show that at
// least half of them find no encloser in the small buckets: on a page of
// nested figures it would cost more than it saves.
//
// Crowded cells (more than 64 chains) are ordered within themselves along a
// Z curve over both corners, the upper-right one counted down, which keeps
// nested figures in their order of nesting and puts chains of like place and
// size together. Summaries of each 8 and 64 records (the box every one of
// them reaches, the box none exceeds, their smallest and largest size) let a
// query take or pass a whole block at once.
//
// The parent without the fold. Say an encloser m beats another encloser b
// when b replaces m never and m replaces b always (Replaces(m, b) and not
// Replaces(b, m)): m lies in b within the slack, is at most 30 larger, and
// b is more than 30 larger than m or pokes more than 30 out of m on some
// side. If m beats every other encloser of A, the fold ends with m in any
// array order: when m comes, it replaces the best so far, and nothing after
// replaces it. So the index takes the smallest encloser as m and checks
// that it beats the others, a whole block or group by its summary (the box
// every record reaches holds m within the slack, and the block's smallest
// record is more than 30 larger than m or that box pokes out of m by more
// than 30), the rest one by one. That holds for a nest of boxes each more
// than 30 larger (in width plus height) than the next inside, or more than
// 30 beyond it on some side, such as concentric squares 8 or more apart,
// and the summaries make the check cost about a 64th of the enclosers.
// Where it fails (two enclosers nearly equal, or overlapping without
// nesting), the enclosers are taken in array order and folded, by a
// comparison sort while they are few and by a bitmap over positions when
// they are many, read through a summary of its words that hold any, so that
// a fold costs its enclosers and not the page.
//
// Cost. Building reads the chains twice, moves the records a few times
// (gathering by level, then a radix sort over the bits the cells take: two
// or three passes on common pages), summarises only the blocks that lie
// within two cells of a bucket (the only ones a query reads), marks the gate
// (a few cells per small chain) and writes the parents once, in one block of
// about 100 bytes per chain, and the cell tables in a second of at most 10
// (without it every bucket is searched, with the same result). A query on a
// page of separate figures reads one gate cell and mostly stops there; on a
// page of figures in a frame it also takes the frame's runs again.
// Three kinds of page stay worse than n log n:
//  - Deep nesting. A query still walks the summaries of its enclosers: for
//    n concentric squares about n^2/128 summaries (8e5 for 10,000, against
//    5e7 enclosers), so it stays quadratic with a small factor. Where the
//    proof above fails, the fold takes every encloser, as the scan does,
//    and costs the sum of the encloser counts: n^2/2 for n boxes that nest
//    without being 30 apart. Replacing is not transitive (each replacement
//    may lie up to 30 outside the one before), so the index knows no
//    shortcut for those.
//  - Enclosers that overlap without nesting. Where a chain lies inside many
//    boxes none of which nests far enough inside the others (long lines
//    across a sheet of figures, each line's box a band of the sheet), the
//    proof fails and the fold takes every encloser: the cost is the sum of
//    the encloser counts, quadratic in the page for a fixed share of lines.
//    The benchmark's CrossingLines page (every 100th figure a line from the
//    left fifth of the sheet to the right fifth, each figure inside about a
//    quarter of the lines' boxes): 20,000 figures 17 ms (1.1e6 enclosers
//    folded), 200,000 figures 1.1 s (1.0e8), 65 times as long for 10 times
//    the page.
//  - Chains of one level and shape piled into the same few cells, many of
//    them around a chain without enclosing it: it tests every one whose
//    block neither wholly encloses nor wholly misses it, and no bound below
//    n per query holds. Random boxes of up to a tenth of a square's side,
//    piled in that square, test about 1.5 chains and one summary per
//    encloser (100,000 of them: 1.6e8 enclosers, 2.3e8 chains and 1.7e8
//    summaries tested).
//    Parallel strips closer than 64 units across (a dense hatch) share their
//    narrowest cells: each tests its neighbours within that distance.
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
    return {PointX(BoxLow(c)), PointY(BoxLow(c)), PointX(BoxHigh(c)), PointY(BoxHigh(c))};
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
// does, finding each chain's enclosers through the grid of levels above. The
// boxes are those the box pass leaves (lower-left in `start`, upper-right in
// `end`). The index lives in one block from AllocateIndexMemory, freed before
// returning. Returns false, having changed nothing, when that block cannot be
// had.
bool FindParentsByIndex();
