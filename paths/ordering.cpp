#include "paths/ordering.h"

#include <cstdint>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/parallel.h"
#include "common/result_codes.h"
#include "paths/chain_bounds.h"
#include "paths/chain_joining.h"
#include "paths/end_index.h"
#include "paths/end_rows.h"
#include "paths/entry_index.h"
#include "paths/path_store.h"

namespace {

// Above every 64-bit cost between int32 points (at most about 2^34), so the
// first candidate of a search is always taken and every chain gets placed.
constexpr int64_t kNoCost = INT64_MAX;
// The join pass asks for the row entries of the chain this many turns ahead:
// a turn costs about a memory latency, so they have arrived by its turn.
constexpr int32_t kRowEndsAhead = 8;
// Where the walk of a chain starts; the first segment is marked as not
// continuing explicitly, so nothing depends on this point being far away.
constexpr int32_t kNoPoint = -9999999;

int64_t Abs64(int64_t v) {
    return v < 0 ? -v : v;
}

// Slot k's placed position: the position of the chain placed k-th.
void RecordPlacement(int32_t slot, int32_t position) {
    SetPlacedPosition(state.store.chains[slot], position);
}
int32_t PlacedAt(int32_t slot) {
    return PlacedPosition(state.store.chains[slot]);
}

// ---- Completing the page -------------------------------------------------

void CloseIntoRing(Chain& c) {
    SegmentAt(c.first).prev = c.last;
    SegmentAt(c.last).next = c.first;
    c.last = 0;
}

// Settles every chain and closes into a ring each open one (but the last)
// whose ends lie within the tolerance. Each chain rewrites only its own
// record and segments, so chain ranges run as independent parts. Kept out
// of OrderChains: inlined there, it cost the join loop before it a few
// percent on one core.
[[gnu::noinline]] void CompleteChains() {
    PathStore& store = state.store;
    const int32_t n = store.chainCount;
    const int32_t parts = PartsFor(n, kLeastChainsPerPart);
    auto part = [&](int32_t p) {
        const int32_t begin = static_cast<int32_t>(PartBegin(n, parts, p));
        const int32_t end = static_cast<int32_t>(PartBegin(n, parts, p + 1));
        for (int32_t j = begin; j < end; ++j) {
            SettleChain(j);
            Chain& c = store.chains[j];
            if (c.last == 0 || j + 1 == n) continue;
            if (ApproxDistance(c.end, c.start) <= store.orderTolerance) CloseIntoRing(c);
        }
    };
    RunPartsOf(parts, part);
}

void CompactChains() {
    PathStore& store = state.store;
    int32_t kept = 0;
    for (int32_t i = 0; i < store.chainCount; ++i) {
        if (store.chains[i].first == 0) continue;
        store.chains[kept++] = store.chains[i];
    }
    store.chainCount = kept;
}

// ---- The greedy search -----------------------------------------------------

struct Choice {
    int32_t chain = -1;        // 0-based position, -1: nothing chosen
    int32_t entrySegment = 0;  // rings: the segment the walk starts at
    bool backwards = false;
    PackedPoint exit = 0;
    int64_t best = kNoCost;
    bool ringPolyline = false;  // the choice enters a ring at a Polyline segment (tie rule)
};

struct Search {
    bool manhattan = true;
    bool allPens = false;
    int32_t pen = 0;
};

int64_t Cost(const Search& search, PackedPoint p) {
    return search.manhattan ? ManhattanCost(p) : BiasedCost(p);
}

bool IsCandidate(const Search& search, const Chain& c, int32_t filter) {
    if (IsPlaced(c)) return false;
    if (!search.allPens && ChainPen(c) != search.pen) return false;
    return filter == 0 || ChainParent(c) == filter;
}

// An open chain is entered at its start or, strictly nearer, at its end.
void OfferOpenChain(const Search& search, int32_t position, Choice& choice) {
    const Chain& c = state.store.chains[position];
    if (!ValidSegment(c.first) || !ValidSegment(c.last)) return;
    PackedPoint s = EntryWord(SegmentAt(c.first));
    PackedPoint e = ExitWord(SegmentAt(c.last));
    int64_t costS = Cost(search, s);
    if (costS < choice.best) {
        choice = Choice{position, c.first, false, e, costS, false};
    }
    int64_t costE = Cost(search, e);
    if (costE < choice.best) {
        choice = Choice{position, c.first, true, s, costE, false};
    }
}

// A ring can be entered at the start of any of its segments; a Polyline
// segment also takes an equal cost from anything but another ring's Polyline.
void OfferRing(const Search& search, int32_t position, Choice& choice) {
    const Chain& c = state.store.chains[position];
    int32_t index = c.first;
    for (int32_t steps = 0; steps < state.store.segmentCount && ValidSegment(index); ++steps) {
        const Segment& s = SegmentAt(index);
        PackedPoint p = EntryWord(s);
        int64_t cost = Cost(search, p);
        const bool polyline = SegmentKindOf(s) == SegmentKind::Polyline;
        if (cost < choice.best || (cost == choice.best && !choice.ringPolyline && polyline)) {
            choice = Choice{position, index, false, p, cost, polyline};
        }
        index = s.next;
        if (index == c.first) break;
    }
}

Choice SearchNearest(const Search& search, int32_t filter) {
    Choice choice;
    PathStore& store = state.store;
    for (int32_t i = 0; i < store.chainCount; ++i) {
        const Chain& c = store.chains[i];
        if (!IsCandidate(search, c, filter)) continue;
        if (c.last != 0) {
            OfferOpenChain(search, i, choice);
        } else {
            OfferRing(search, i, choice);
        }
    }
    return choice;
}

bool HasUnplacedInner(int32_t position) {
    PathStore& store = state.store;
    for (int32_t i = 0; i < store.chainCount; ++i) {
        const Chain& c = store.chains[i];
        if (!IsPlaced(c) && ChainParent(c) == position + 1) return true;
    }
    return false;
}

// Places the chains of one pen group. The filter follows a chosen chain down
// to its unplaced inner chains and back up through the parents, so that every
// figure is cut after everything it encloses.
void PlaceGroup(const Search& search, int32_t& placedCount) {
    PathStore& store = state.store;
    int32_t filter = 0;
    for (;;) {
        Choice choice = SearchNearest(search, filter);
        if (choice.chain < 0) {
            if (filter == 0) return;
            filter = ChainParent(store.chains[filter - 1]);
            continue;
        }
        if (HasUnplacedInner(choice.chain)) {
            filter = choice.chain + 1;
            continue;
        }
        Chain& c = store.chains[choice.chain];
        if (c.last == 0) {
            c.first = choice.entrySegment;
        } else if (choice.backwards) {
            ReverseChain(choice.chain);
        }
        RecordPlacement(placedCount, choice.chain);
        MarkPlaced(c);
        ++placedCount;
        store.refPoint = choice.exit;
        filter = ChainParent(c);
    }
}

// How a placed chain is to be entered, kept by placement rank until
// Rearrange: a ring's entry segment (> 0), kReversed for an open chain
// entered at its end, 0 for one entered at its start.
constexpr int32_t kReversed = -1;

// PlaceGroup with the entry index: the same choices, made without reading
// the chains' records, which lie by position and so are scattered over the
// page for a walk in cutting order. Their entering waits in `entering` for
// Rearrange, which reads the records in placement order and can ask for them
// ahead; until then nothing reads a placed chain's segments or marks (the
// index says what is placed).
void PlaceGroupIndexed(const Search& search, int32_t* entering, int32_t& placedCount) {
    PathStore& store = state.store;
    const int32_t groupKey = search.allPens ? 0 : search.pen;
    int32_t filter = 0;
    for (;;) {
        const SearchHit hit = FindNearestEntry(search.manhattan, groupKey, filter);
        if (hit.chain < 0) {
            if (filter == 0) return;
            filter = ChainParent(store.chains[filter - 1]);
            continue;
        }
        if (hit.hasInner && UnplacedInnerCount(hit.chain) > 0) {
            filter = hit.chain + 1;
            continue;
        }
        RemoveFromSearch(hit);
        entering[placedCount] = hit.ring ? hit.segment : hit.sub == 1 ? kReversed : 0;
        RecordPlacement(placedCount, hit.chain);
        ++placedCount;
        store.refPoint = hit.exit;
        filter = hit.parent;
    }
}

// Enters every chain as PlaceGroupIndexed chose; with `moved`, copies what
// Rearrange moves of the k-th placed chain into moved[k].
struct MovedFields {
    int32_t first = 0;
    int32_t last = 0;
    uint32_t group = 0;
};
// The placed chains of [begin, end) in placement order. Each rewrites only
// its own record and segments, so ranges run as independent parts.
void EnterPlacedRange(const int32_t* entering, int32_t begin, int32_t end, MovedFields* moved) {
    PathStore& store = state.store;
    constexpr int32_t kAhead = 8;
    for (int32_t k = begin; k < end; ++k) {
        // Ahead within the range only: a later range's chains are another
        // part's to rewrite.
        if (k + kAhead < end) PrefetchMemory(&store.chains[PlacedAt(k + kAhead)]);
        if (k + kAhead / 2 < end && entering[k + kAhead / 2] == kReversed) {
            const Chain& ahead = store.chains[PlacedAt(k + kAhead / 2)];
            if (ValidSegment(ahead.first)) PrefetchMemory(&SegmentAt(ahead.first));
        }
        const int32_t position = PlacedAt(k);
        Chain& c = store.chains[position];
        if (entering[k] > 0) {
            c.first = entering[k];
        } else if (entering[k] == kReversed) {
            ReverseChain(position);
        }
        if (moved != nullptr) moved[k] = MovedFields{c.first, c.last, c.group};
    }
}

// Nothing reads the placed marks after the indexed placements (Rearrange and
// the gather clear them), so none is set: the mark shares its word with
// another slot's placed position, which the other parts read.
void EnterPlacedChains(const int32_t* entering, int32_t placedCount, MovedFields* moved) {
    const int32_t parts = PartsFor(placedCount, kLeastChainsPerPart);
    auto part = [&](int32_t p) {
        EnterPlacedRange(entering, static_cast<int32_t>(PartBegin(placedCount, parts, p)),
                         static_cast<int32_t>(PartBegin(placedCount, parts, p + 1)), moved);
    };
    RunPartsOf(parts, part);
}

// Slot k takes the k-th placed chain's moved fields. The slots split into
// the ranges the entering used, so that each part reads what it wrote.
void GatherMovedFields(const MovedFields* moved, int32_t placedCount) {
    PathStore& store = state.store;
    const int32_t parts = PartsFor(placedCount, kLeastChainsPerPart);
    auto part = [&](int32_t p) {
        const int32_t end = static_cast<int32_t>(PartBegin(placedCount, parts, p + 1));
        for (int32_t k = static_cast<int32_t>(PartBegin(placedCount, parts, p)); k < end; ++k) {
            Chain& c = store.chains[k];
            c.first = moved[k].first;
            c.last = moved[k].last;
            c.group = moved[k].group;
            SetPlacementRank(c, k);
            c.order = 0;
        }
    };
    RunPartsOf(parts, part);
}

void SwapOrderedFields(Chain& a, Chain& b) {
    Chain t = a;
    a.first = b.first;
    a.last = b.last;
    a.group = b.group;
    a.start = b.start;
    b.first = t.first;
    b.last = t.last;
    b.group = t.group;
    b.start = t.start;
}

// Puts the k-th placed chain into slot k by a selection pass. Each chain's
// rank (PlacementRank) travels with it.
void RearrangeBySelection(int32_t placedCount) {
    PathStore& store = state.store;
    int32_t n = store.chainCount;
    for (int32_t k = 0; k + 1 < n; ++k) {
        for (int32_t j = k; j < n; ++j) {
            if (PlacementRank(store.chains[j]) != k) continue;
            if (j != k) SwapOrderedFields(store.chains[k], store.chains[j]);
            break;
        }
    }
    (void)placedCount;
}

// The same exchanges as the selection pass, each found at once: slotOf[rank]
// follows every placed chain as it moves. Unplaced chains (rank n) end where
// the pass leaves them. False when its memory cannot be had.
bool RearrangeByRank(int32_t placedCount) {
    PathStore& store = state.store;
    const int32_t n = store.chainCount;
    auto* slotOf = static_cast<int32_t*>(AllocateIndexMemory(
        sizeof(int32_t) * static_cast<size_t>(placedCount > 0 ? placedCount : 1)));
    if (slotOf == nullptr) return false;
    for (int32_t k = 0; k < placedCount; ++k) slotOf[k] = PlacedAt(k);
    for (int32_t k = 0; k + 1 < n && k < placedCount; ++k) {
        const int32_t j = slotOf[k];
        if (j == k) continue;
        const int64_t moved = PlacementRank(store.chains[k]);
        SwapOrderedFields(store.chains[k], store.chains[j]);
        if (moved < placedCount) slotOf[moved] = j;
    }
    FreeMemory(slotOf);
    return true;
}

void Rearrange(int32_t placedCount) {
    PathStore& store = state.store;
    const int32_t n = store.chainCount;
    for (int32_t i = 0; i < n; ++i) SetPlacementRank(store.chains[i], n);
    for (int32_t k = 0; k < placedCount; ++k) {
        SetPlacementRank(store.chains[PlacedAt(k)], k);
    }
    if (!RearrangeByRank(placedCount)) RearrangeBySelection(placedCount);
    for (int32_t i = 0; i < n; ++i) store.chains[i].order = 0;
}

void OrderGreedily(int32_t sortMode) {
    PathStore& store = state.store;
    Search search;
    search.manhattan = (sortMode & 1) != 0;
    search.allPens = (sortMode & 4) != 0;
    auto* entering = static_cast<int32_t*>(AllocateIndexMemory(
        sizeof(int32_t) * static_cast<size_t>(store.chainCount > 0 ? store.chainCount : 1)));
    const bool indexed = entering != nullptr && BuildSearchIndex(search.allPens);
    int32_t placedCount = 0;
    for (int32_t pen = 0; pen <= (search.allPens ? 0 : store.maxPen); ++pen) {
        search.pen = pen;
        if (indexed) {
            PlaceGroupIndexed(search, entering, placedCount);
        } else {
            PlaceGroup(search, placedCount);
        }
    }
    FreeSearchIndex();
    if (!indexed) {
        FreeMemory(entering);
        Rearrange(placedCount);
        return;
    }
    // With every chain placed, the rearrangement is a permutation: the k-th
    // placed chain's fields go to slot k, as the exchanges would leave them,
    // gathered while the chains are entered.
    MovedFields* moved = nullptr;
    if (placedCount == store.chainCount) {
        moved = static_cast<MovedFields*>(AllocateIndexMemory(
            sizeof(MovedFields) * static_cast<size_t>(placedCount > 0 ? placedCount : 1)));
    }
    EnterPlacedChains(entering, placedCount, moved);
    FreeMemory(entering);
    if (moved == nullptr) {
        Rearrange(placedCount);
        return;
    }
    GatherMovedFields(moved, placedCount);
    FreeMemory(moved);
}

}  // namespace

int64_t ManhattanCost(PackedPoint p) {
    PackedPoint r = state.store.refPoint;
    return Abs64(static_cast<int64_t>(PointX(r)) - PointX(p)) +
           Abs64(static_cast<int64_t>(PointY(r)) - PointY(p));
}

int64_t BiasedCost(PackedPoint p) {
    PackedPoint r = state.store.refPoint;
    int64_t dx = static_cast<int64_t>(PointX(p)) - PointX(r);
    int64_t c = Abs64(static_cast<int64_t>(PointY(r)) - PointY(p));
    if (dx >= 0) return c + 2 * dx;
    return c + (-dx + 1) / 2;
}

OrderedChains OrderChains(int32_t sortMode) {
    PathStore& store = state.store;
    // A page whose store could not be created has nothing to order.
    if (!store.created) return OrderedChains{kOrderFailed, nullptr};
    // Closes the last drawing segment into the chains; the Empty segment it
    // opens is never part of a chain.
    if (BeginSegment(store.segPen, SegmentKind::Empty) < 0)
        return OrderedChains{kOrderFailed, nullptr};

    store.tolerance = store.orderTolerance;
    int32_t n = store.chainCount;
    // The ends in rows for the wider tolerance (or, without their memory, a
    // fresh end index). A chain that has had its turn leaves them: the later
    // ones only ever look after themselves.
    FreeEndIndex();
    if (!BuildEndRows()) BuildEndIndex();
    for (int32_t j = 0; j + 1 < n; ++j) {
        PrefetchRowEnds(j + kRowEndsAhead);
        if (store.chains[j].last == 0) continue;
        JoinChain(1, j);
        JoinChain(0, j);
        RemoveChainEnds(j);
        RemoveRowEnds(j);
    }
    FreeEndRows();
    FreeEndIndex();
    CompleteChains();
    CompactChains();
    ComputeChainBounds();

    store.refPoint = PackPoint(0, 0);
    for (int32_t i = 0; i < store.chainCount; ++i) store.chains[i].order = 0;
    if ((sortMode & 3) != 0) OrderGreedily(sortMode);

    store.tolerance = store.blockTolerance;
    return OrderedChains{store.chainCount, store.chains};
}

// ---- The output walk -------------------------------------------------------

ChainOutputStart BeginChainOutputOn(OutputWalk& walk, int32_t position) {
    const PathStore& store = state.store;
    if (position < 0 || position >= store.chainCount) return ChainOutputStart{-1, 0};
    const Chain& c = store.chains[position];
    int32_t count = 0;
    int32_t index = c.first;
    while (ValidSegment(index) && count < store.segmentCount) {
        ++count;
        const Segment& s = SegmentAt(index);
        if (index == c.last || s.next == c.first || s.next == index) break;
        index = s.next;
    }
    walk.segment = c.first;
    walk.refPoint = PackPoint(kNoPoint, kNoPoint);
    walk.atChainStart = true;
    return ChainOutputStart{count, ChainPen(c)};
}

OutputWalk StoreWalk() {
    const PathStore& store = state.store;
    return OutputWalk{store.walkSegment, store.refPoint, store.walkAtChainStart,
                      store.outputScratch, store.outputScratchValues};
}

void KeepStoreWalk(const OutputWalk& walk) {
    PathStore& store = state.store;
    store.walkSegment = walk.segment;
    store.refPoint = walk.refPoint;
    store.walkAtChainStart = walk.atChainStart;
}

ChainOutputStart BeginChainOutput(int32_t position) {
    OutputWalk walk = StoreWalk();
    const ChainOutputStart start = BeginChainOutputOn(walk, position);
    KeepStoreWalk(walk);
    return start;
}

void NextSegmentOutput(SegmentOutput& out) {
    OutputWalk walk = StoreWalk();
    NextSegmentOutputOn(walk, state.interp, out);
    KeepStoreWalk(walk);
}

void NextSegmentOutputOn(OutputWalk& __restrict walk, InterpreterState& __restrict published,
                         SegmentOutput& __restrict out) {
    const PathStore& store = state.store;
    out.kind = SegmentKind::Empty;
    out.continuing = false;
    out.valueCount = 0;
    out.values = nullptr;
    if (!ValidSegment(walk.segment)) return;
    const Segment& s = SegmentAt(walk.segment);
    walk.segment = s.next;

    uint32_t words = SegmentWordCount(s);
    bool reversed = SegmentReversed(s);
    const SegmentKind kind = SegmentKindOf(s);
    PackedPoint entry = EntryWord(s);
    out.kind = kind;
    out.values = walk.scratch;

    uint32_t skip = 0;
    bool opensChain = walk.atChainStart;
    walk.atChainStart = false;
    if (words > 0 && !opensChain && ApproxDistance(entry, walk.refPoint) <= store.tolerance) {
        out.continuing = true;
        if (kind == SegmentKind::Polyline && words > 1) skip = 1;
    }

    int32_t* v = walk.scratch;
    uint32_t room = walk.scratchValues < 0 ? 0 : static_cast<uint32_t>(walk.scratchValues);
    if (v == nullptr) room = 0;
    if (kind == SegmentKind::EllipseArc) {
        if (words >= 5 && room >= 7) {
            const PackedPoint* w = s.data;
            v[0] = PointX(w[1]);
            v[1] = PointY(w[1]);
            v[2] = PointX(w[2]);
            v[3] = PointY(w[2]);
            v[4] = reversed ? PointY(w[3]) : PointX(w[3]);
            v[5] = reversed ? PointX(w[3]) : PointY(w[3]);
            v[6] = PointX(w[4]);
            out.valueCount = 7;
        }
    } else if (words > 0) {
        // The scratch buffer holds the largest segment a block can take; the
        // bound only guards the buffer itself.
        uint32_t count = words - skip;
        if (count * 2 > room) count = room / 2;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t k = reversed ? words - 1 - skip - i : skip + i;
            v[2 * i] = PointX(s.data[k]);
            v[2 * i + 1] = PointY(s.data[k]);
        }
        out.valueCount = static_cast<int32_t>(count * 2);
    }
    if (words > 0) walk.refPoint = ExitWord(s);

    published.currentPenWord = s.penWord;
    published.lineTypeWord = s.lineTypeWord;
    published.windowWord = s.windowWord;
}
