// The ends of the open chains in rows, for ordering's join pass at tolerance
// 201. State: state.store.endRows (an EndRows), held only during that pass.
//
// In that pass no segment is added: a chain's end only ever moves onto an end
// of the chain it absorbs. So the ends are placed once, by pen, window word
// and row, each row sorted by x, and every end keeps its place: an absorption
// hands an end's entries from one chain to another, a chain whose turn is
// over leaves its entries dead. Rows are more than twice the tolerance high
// (higher on sparse pages, up to eight times). Where they are more than four
// times as high, each row has a band: its own ends and, a second time, the
// ends of the rows beside that lie within the tolerance of its edges, so that
// a query reads one band only; on denser pages a query looks at its own row
// and, when its point lies near the edge, at the one row beside it. The
// chain's own end is an entry of its row, found by position (and knows where
// its x lies in the row beside), so a query searches nothing: it scans from
// its x outward both ways until a stop that lies between the bands, and once
// a partner at distance d is found, stops at ends more than d away in x (and
// passes over those more than d away in y), as ApproxDistance is never less
// than either difference; ends as far as d still count, since a tie goes to
// the earlier position. The answers are those of the literal scan in
// chain_joining.cpp, whatever order the ends are met in. An entry of a band
// also names its chain's segment at that end, which the join writes first:
// it is asked for as soon as a partner is found.
//
// Cost: building is linear in the ends (a pass that numbers the rows, a
// counting pass into bands, every end placed straight into its band and the
// band beside, each band sorted by x where it lies: a radix sort of at most
// three passes, comparisons below 256 ends). All but the numbering split
// into parts where a part gets 131,072 chains or more (below that the join
// pass loses more to the parts' traces in other cores' caches than they
// save): the box, the counts and the placing by runs of chains (each part
// places its run from cursors of its own, so every band holds the runs in
// their order, as one pass leaves it), the sorts and, in rows without bands,
// the links to the row beside by runs of bands; the rows come out the same
// for any number of parts. A query costs the ends within the tolerance of its point in x in
// its band (or in its row, and the row beside when its point lies within the
// tolerance of the edge) until the first partner, then those within the
// partner's distance; dead ends included. A query that finds nothing sees the
// whole window: on sheets of scattered figures a few cache lines; where k ends
// lie within the tolerance (a dense sheet: the benchmark's DenseSegments page;
// thousands of pieces meeting at one point) it costs up to k, at most what the
// scan costs. Memory comes from AllocateIndexMemory: 16 bytes per entry (an
// end, its second entry in a band beside, and two stops per row) and 16 per
// chain held, and while building 4 per row and 16 per entry of the largest
// band for each part; without it the pass runs on the end index or the scan
// (without the cursors only, one pass counts and places).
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

// Chain `position` absorbed the partner's chain at its end (atEnd) or start:
// its new point there is the partner's other end. The partner's ends leave.
void HandOverEnd(int32_t position, bool atEnd, const JoinPartner& partner);
// Asks for the memory that the queries of the chain at `position` will read
// first, and the segments its first joins write, a few turns ahead of them.
void PrefetchRowEnds(int32_t position);
// The chain at `position` leaves the rows (its turn in the pass is over).
void RemoveRowEnds(int32_t position);
