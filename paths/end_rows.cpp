#include "paths/end_rows.h"

#include <algorithm>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/parallel.h"
#include "paths/chain_joining.h"
#include "paths/path_store.h"

namespace {

EndRows& Rows() {
    return state.store.endRows;
}

// Rows count from the least y, so that finding one is an unsigned 32-bit
// division: row k holds y from RowBottom(k) to RowBottom(k) + height - 1.
int64_t RowOf(int32_t y, int64_t height) {
    return (static_cast<uint32_t>(y) ^ 0x80000000u) / static_cast<uint32_t>(height);
}
int64_t RowBottom(int64_t row, int64_t height) {
    return row * height + INT32_MIN;
}

// Pens that differ above their low 8 bits hash alike; that costs extra probes but no wrong answer,
// since SameRow compares the whole key.
uint32_t SlotHash(int32_t pen, uint32_t window, int64_t row) {
    uint64_t h = static_cast<uint64_t>(row) * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<uint64_t>(window) << 8 | static_cast<uint64_t>(pen & 0xFF)) *
         0xC2B2AE3D27D4EB4Full;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return static_cast<uint32_t>(h);
}

bool SameRow(const RowSlot& s, int32_t pen, uint32_t window, int64_t row) {
    return s.row == row && s.pen == pen && s.window == window;
}

// The slot of a row, or an unused slot (begin -1) when the row holds no end.
[[gnu::always_inline]] inline RowSlot& FindRow(RowSlot* slots, int32_t mask, int32_t pen,
                                               uint32_t window, int64_t row) {
    uint32_t i = SlotHash(pen, window, row) & static_cast<uint32_t>(mask);
    for (;;) {
        RowSlot& s = slots[i];
        if (s.begin < 0 || SameRow(s, pen, window, row)) return s;
        i = (i + 1) & static_cast<uint32_t>(mask);
    }
}

// Every this many ends one x goes into the samples: a query's binary search
// runs on them (a few cache lines), then at most this many ends are stepped.
constexpr int32_t kSampleStep = 16;
// The slot table starts small and doubles while it is more than half full:
// it holds a slot per row, and a sheet has few rows for its ends (a square
// one about the square root of their number), so queries find it in cache.
constexpr int64_t kFirstSlots = 64;
constexpr int64_t kMostSlots = int64_t{1} << 30;

// Rows are as high as makes about this many ends lie in the part of a row
// that a query looks at (twice the tolerance wide), at the page's mean density
// over the box of its ends: then a query mostly reads a cache line or two of
// its own row, and the row beside only when its point lies near the edge.
// Between twice the tolerance and eight times it (+ 1): more than twice, so
// that only one neighbour can be in reach; at most eight times, as dense pages
// want low rows, where fewer ends lie too far in y.
constexpr double kBandEnds = 8.0;
// Rows get bands when they are more than this many tolerances high.
constexpr int64_t kBandedHeights = 4;

int64_t RowHeight(int64_t tolerance, int64_t ends, const int64_t low[2], const int64_t high[2]) {
    const int64_t least = 2 * tolerance + 1;
    const int64_t most = std::min<int64_t>(8 * tolerance + 1, UINT32_MAX);
    if (ends == 0) return least;
    const double area = (static_cast<double>(high[0] - low[0]) + 1.0) *
                        (static_cast<double>(high[1] - low[1]) + 1.0);
    const double want = kBandEnds * area / (static_cast<double>(ends) * (2.0 * tolerance + 1.0));
    if (!(want < static_cast<double>(most))) return most;
    return std::max(least, static_cast<int64_t>(want));
}

RowSlot* NewSlots(int64_t count) {
    auto* slots = static_cast<RowSlot*>(AllocateIndexMemory(sizeof(RowSlot) * size_t(count)));
    if (slots != nullptr) {
        for (int64_t i = 0; i < count; ++i) slots[i] = RowSlot{};
    }
    return slots;
}

// The row of an end, entered if it is new: the order in which it was first
// met (its slot's `begin` while the rows are built), or -1 when a larger
// table cannot be had.
int32_t RowOrdinal(int32_t pen, uint32_t window, int64_t row) {
    EndRows& r = Rows();
    RowSlot* s = &FindRow(r.slots, r.slotMask, pen, window, row);
    if (s->begin >= 0) return s->begin;
    if (2 * int64_t{r.rows + 1} > int64_t{r.slotMask} + 1) {
        const int64_t size = 2 * (int64_t{r.slotMask} + 1);
        if (size > kMostSlots) return -1;
        RowSlot* grown = NewSlots(size);
        if (grown == nullptr) return -1;
        for (int64_t i = 0; i <= r.slotMask; ++i) {
            const RowSlot& old = r.slots[i];
            if (old.begin >= 0) {
                FindRow(grown, static_cast<int32_t>(size - 1), old.pen, old.window, old.row) = old;
            }
        }
        FreeMemory(r.slots);
        r.slots = grown;
        r.slotMask = static_cast<int32_t>(size - 1);
        s = &FindRow(r.slots, r.slotMask, pen, window, row);
    }
    *s = RowSlot{row, pen, window, r.rows, r.rows};
    return r.rows++;
}

void Kill(int32_t entry) {
    if (entry >= 0) Rows().ends[entry].key = -1;
}

// The first end of the row at or past x.
[[gnu::always_inline]] inline int32_t FirstAtOrPast(const EndRows& r, const RowSlot& slot,
                                                    int64_t x) {
    // The first sample at or past x; the first end there lies after the
    // sample before it.
    const int32_t kb = (slot.begin + kSampleStep - 1) / kSampleStep;
    const int32_t ke = (slot.end - 1) / kSampleStep + 1;
    const int32_t* sample =
        kb < ke ? std::lower_bound(r.samples + kb, r.samples + ke, x,
                                   [](int32_t v, int64_t at) { return int64_t{v} < at; })
                : r.samples + kb;
    const int32_t k = static_cast<int32_t>(sample - r.samples);
    int32_t at = k <= kb ? slot.begin : std::max(slot.begin, (k - 1) * kSampleStep);
    while (at < slot.end && int64_t{r.ends[at].x} < x) ++at;
    return at;
}

bool ByX(const RowEnd& a, const RowEnd& b) {
    return a.x < b.x;
}

// Sorts a band by x: a least-significant-digit radix sort of x less the
// band's least, 11 bits a pass (two passes where the band spans fewer than
// 2^22 units of x, as on any sheet of scattered figures), on `spread` as
// scratch. It takes no branch that depends on the data, where spreading into
// buckets and parts each mispredicted about once an end. Only the x order
// matters: a query's answer does not depend on the order of equal x.
constexpr int32_t kRadixBits = 11;
constexpr int32_t kRadixSize = 1 << kRadixBits;
// Below this many ends a band is sorted by comparisons: its counts would
// cost more to clear than the sort.
constexpr int32_t kLeastRadixSort = 256;

void SortRowByX(RowEnd* e, int32_t n, RowEnd* spread) {
    if (n <= kLeastRadixSort || spread == nullptr) {
        std::sort(e, e + n, ByX);
        return;
    }
    int32_t low = e[0].x;
    int32_t high = e[0].x;
    for (int32_t i = 1; i < n; ++i) {
        low = std::min(low, e[i].x);
        high = std::max(high, e[i].x);
    }
    const uint32_t span = static_cast<uint32_t>(high) - static_cast<uint32_t>(low);
    int32_t passes = 1;
    while (passes < 3 && (span >> (kRadixBits * passes)) != 0) ++passes;
    int32_t counts[3][kRadixSize];
    for (int32_t p = 0; p < passes; ++p) std::fill(counts[p], counts[p] + kRadixSize, 0);
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t v = static_cast<uint32_t>(e[i].x) - static_cast<uint32_t>(low);
        for (int32_t p = 0; p < passes; ++p)
            ++counts[p][(v >> (kRadixBits * p)) & (kRadixSize - 1)];
    }
    RowEnd* from = e;
    RowEnd* to = spread;
    for (int32_t p = 0; p < passes; ++p) {
        int32_t* const c = counts[p];
        const int32_t shift = kRadixBits * p;
        // A digit that every end shares moves nothing.
        if (c[(static_cast<uint32_t>(from[0].x) - static_cast<uint32_t>(low)) >> shift &
              (kRadixSize - 1)] == n) {
            continue;
        }
        int32_t sum = 0;
        for (int32_t d = 0; d < kRadixSize; ++d) {
            const int32_t k = c[d];
            c[d] = sum;
            sum += k;
        }
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t v = static_cast<uint32_t>(from[i].x) - static_cast<uint32_t>(low);
            to[c[(v >> shift) & (kRadixSize - 1)]++] = from[i];
        }
        std::swap(from, to);
    }
    if (from != e) std::copy(from, from + n, e);
}

// The row beside a point's: below when it lies in the lower half of its row,
// else above. With rows more than twice the tolerance high, the other
// neighbour is always out of reach.
int64_t RowBeside(int32_t y, int64_t row, int64_t height) {
    return y - RowBottom(row, height) < height / 2 ? row - 1 : row + 1;
}

// The `aux` of every end that lies within the tolerance of its row's edge:
// a merge of each row with its two neighbours, as all are sorted by x. The
// others never look at the row beside (their gap exceeds any bound a query
// holds), and keep -1. Part `part` of `parts` links the rows of its run of
// slots (writing only their ends' `aux`, reading only x beside).
void LinkRowsBeside(int32_t parts, int32_t part) {
    EndRows& r = Rows();
    const int64_t h = r.height;
    const int64_t t = r.tolerance;
    const int64_t slots = int64_t{r.slotMask} + 1;
    const auto last = static_cast<int32_t>(PartBegin(slots, parts, part + 1));
    for (auto i = static_cast<int32_t>(PartBegin(slots, parts, part)); i < last; ++i) {
        const RowSlot& slot = r.slots[i];
        if (slot.begin < 0 || slot.begin == slot.end) continue;
        const RowSlot& below = FindRow(r.slots, r.slotMask, slot.pen, slot.window, slot.row - 1);
        const RowSlot& above = FindRow(r.slots, r.slotMask, slot.pen, slot.window, slot.row + 1);
        const int64_t bottom = RowBottom(slot.row, h);
        int32_t down = below.begin;
        int32_t up = above.begin;
        for (int32_t k = slot.begin; k < slot.end; ++k) {
            RowEnd& e = r.ends[k];
            const int64_t offset = e.y - bottom;
            if (offset < h / 2) {
                if (below.begin < 0 || offset + 1 > t) continue;
                while (down < below.end && r.ends[down].x < e.x) ++down;
                e.aux = down;
            } else {
                if (above.begin < 0 || h - offset > t) continue;
                while (up < above.end && r.ends[up].x < e.x) ++up;
                e.aux = up;
            }
        }
    }
}

// A query's state: the point, the best so far and the bound it sets. An end
// farther than `bound` in x or in y is farther than that by ApproxDistance
// (never less than either difference), so it can neither beat nor tie the
// best, and the scan of a row stops at it.
struct Query {
    int64_t px, py;
    int32_t position;
    int64_t tolerance;  // MeetDistance's
    int64_t bound;      // the tolerance, then the best distance found
    JoinPartner best;
};

// The join that follows a query reads the partner's chain and its places.
void PrefetchRowPartner(int32_t position) {
    PrefetchMemory(state.store.chains + position);
    PrefetchMemory(Rows().places + 2 * position);
}

// An end within the bound both ways: MeetDistance decides (on the
// differences at hand), then the scan's order.
[[gnu::noinline]] void Offer(Query& q, const RowEnd& e, int64_t dx, int64_t dy) {
    const int64_t d = ApproxDistanceOfSteps(dx, dy);
    if (d > q.tolerance) return;
    const int32_t v = d == 0 ? 1 : static_cast<int32_t>(d);
    const int32_t before = q.best.position;
    OfferJoinPartner(q.best, v, e.key >> 1, (e.key & 1) != 0);
    q.bound = q.best.distance;
    if (q.best.position != before) {
        PrefetchRowPartner(q.best.position);
        // The join's first write goes to the partner's segment at this end.
        if (Rows().banded) PrefetchMemory(&SegmentAt(e.aux));
    }
}

// Whether an end is worth the exact test: live (dead ends and the chains
// before have keys of a position not past the query's) and within the bound
// in y. One sign test, so one branch that is rarely taken: the dead and the
// far in y are most of a row's ends, in no order a predictor could learn.
[[gnu::always_inline]] inline bool Candidate(const Query& q, const RowEnd& e, int64_t dy) {
    return (((e.key >> 1) - int64_t{q.position} - 1) | (q.bound + dy) | (q.bound - dy)) >= 0;
}

// From `at`, an end of the row at the point's x or the first past it,
// outward each way until the bound.
[[gnu::always_inline]] inline void ScanRowFrom(const EndRows& r, const RowSlot& slot, int32_t at,
                                               Query& q) {
    const RowEnd* const ends = r.ends;
    for (int32_t i = at; i < slot.end; ++i) {
        const RowEnd& e = ends[i];
        const int64_t dx = int64_t{e.x} - q.px;
        if (dx > q.bound) break;
        const int64_t dy = int64_t{e.y} - q.py;
        if (__builtin_expect(Candidate(q, e, dy), 0)) Offer(q, e, dx, dy);
    }
    for (int32_t i = at - 1; i >= slot.begin; --i) {
        const RowEnd& e = ends[i];
        const int64_t dx = int64_t{e.x} - q.px;
        if (-dx > q.bound) break;
        const int64_t dy = int64_t{e.y} - q.py;
        if (__builtin_expect(Candidate(q, e, dy), 0)) Offer(q, e, dx, dy);
    }
}

// The same between the stops of a band, when the point lies far enough
// inside the int32 range for them to end each way.
[[gnu::always_inline]] inline void ScanBandFrom(const RowEnd* const ends, int32_t at, Query& q) {
    for (int32_t i = at;; ++i) {
        const RowEnd& e = ends[i];
        const int64_t dx = int64_t{e.x} - q.px;
        if (dx > q.bound) break;
        const int64_t dy = int64_t{e.y} - q.py;
        if (__builtin_expect(Candidate(q, e, dy), 0)) Offer(q, e, dx, dy);
    }
    for (int32_t i = at - 1;; --i) {
        const RowEnd& e = ends[i];
        const int64_t dx = int64_t{e.x} - q.px;
        if (-dx > q.bound) break;
        const int64_t dy = int64_t{e.y} - q.py;
        if (__builtin_expect(Candidate(q, e, dy), 0)) Offer(q, e, dx, dy);
    }
}

// What the build knows of a row, by ordinal.
struct RowBuild {
    int64_t bottom;  // its least y
    int32_t below;   // the ordinal of the row below, with bands (-1: none, or no bands)
    int32_t above;   // and of the row above
    int32_t size;    // its band's entries, then the cursor that places them
    int32_t at;      // its band's first entry
    int32_t slot;    // its slot
};

void ScanRow(const EndRows& r, const RowSlot& slot, Query& q) {
    if (slot.begin >= slot.end) return;
    ScanRowFrom(r, slot, FirstAtOrPast(r, slot, q.px), q);
}

// The box of the open chains' ends in a run of chains.
struct Extent {
    int64_t open = 0;
    int64_t low[2] = {INT32_MAX, INT32_MAX};
    int64_t high[2] = {INT32_MIN, INT32_MIN};
};

// The build splits only where a part gets this many chains. The join pass
// that follows runs alone, and it runs slower once other cores have held the
// chains and the rows in their caches: by 5 to 13 ms a page, measured on
// sheets of 100,000 to 1,000,000 pieces, where the parts saved about 4 to
// 5 ms per 100,000 open chains. So pages of up to a quarter of a million
// chains are built in one pass, and the largest in parts.
constexpr int64_t kLeastChainsPerPart = 131072;

int32_t RunBegin(int32_t n, int32_t parts, int32_t part) {
    return static_cast<int32_t>(PartBegin(n, parts, part));
}

// Counting the ends into bands and placing them, by parts over runs of
// chains: each part counts into and places from a row of `cursors` of its
// own (without their memory, one part uses the bands' sizes). An end's row
// ordinal is in its place's `at` until it is placed.
struct Placing {
    EndRows& r;
    const Chain* chains;
    RowBuild* perRow;
    int32_t* cursors;
    int32_t n;
    int32_t rows;
    int32_t parts;

    int32_t& Cursor(int32_t part, int32_t ordinal) const {
        return cursors != nullptr ? cursors[int64_t{part} * rows + ordinal] : perRow[ordinal].size;
    }
    // The band beside that an end enters as well: the row below's for an
    // end within the tolerance of its row's bottom, the row above's within
    // the tolerance of its top (never both, rows being more than twice the
    // tolerance high), or -1.
    int32_t Beside(int32_t ordinal, int32_t y) const {
        const RowBuild& b = perRow[ordinal];
        const int64_t above = y - b.bottom;
        if (above < r.tolerance) return b.below;
        if (r.height - 1 - above < r.tolerance) return b.above;
        return -1;
    }
    void Count(int32_t part) const {
        if (cursors != nullptr) {
            std::fill(cursors + int64_t{part} * rows, cursors + int64_t{part + 1} * rows, 0);
        }
        const int32_t last = RunBegin(n, parts, part + 1);
        for (int32_t pos = RunBegin(n, parts, part); pos < last; ++pos) {
            const Chain& c = chains[pos];
            if (c.first == 0 || c.last == 0) continue;
            for (int32_t side = 0; side < 2; ++side) {
                const int32_t ordinal = r.places[2 * int64_t{pos} + side].at;
                ++Cursor(part, ordinal);
                if (!r.banded) continue;
                const int32_t beside = Beside(ordinal, PointY(side == 0 ? c.start : c.end));
                if (beside >= 0) ++Cursor(part, beside);
            }
        }
    }
    void Place(int32_t part) const {
        const int32_t last = RunBegin(n, parts, part + 1);
        for (int32_t pos = RunBegin(n, parts, part); pos < last; ++pos) {
            const Chain& c = chains[pos];
            if (c.first == 0 || c.last == 0) continue;
            RowEndPlace* const places = r.places + 2 * int64_t{pos};
            for (int32_t side = 0; side < 2; ++side) {
                const PackedPoint q = side == 0 ? c.start : c.end;
                const int32_t ordinal = places[side].at;
                RowEnd e{PointX(q), PointY(q), 2 * pos + side, -1};
                if (!r.banded) {
                    r.ends[Cursor(part, ordinal)++] = e;
                    continue;
                }
                const int32_t beside = Beside(ordinal, e.y);
                e.aux = side != 0 ? c.last : c.first;
                r.ends[Cursor(part, ordinal)++] = e;
                if (beside >= 0) r.ends[Cursor(part, beside)++] = e;
            }
            places[0] = RowEndPlace{};
            places[1] = RowEndPlace{};
        }
    }
};

}  // namespace

bool BuildEndRows() {
    FreeEndRows();
    EndRows& r = Rows();
    const PathStore& s = state.store;
    const int32_t n = s.chainCount;
    // Ends are named 2 x position + side in int32, and so are entries: two
    // at most per end and two stops per row, which holds one end at least.
    if (int64_t{n} > INT32_MAX / 8 - kSampleStep) return false;
    const Chain* const chains = s.chains;
    const int32_t parts = std::min(PartsFor(n, kLeastChainsPerPart), kMostWorkers);
    // The box of the open chains' ends, by parts over runs of chains.
    Extent extents[kMostWorkers];
    auto measure = [&](int32_t p) {
        Extent& x = extents[p];
        const int32_t last = RunBegin(n, parts, p + 1);
        for (int32_t pos = RunBegin(n, parts, p); pos < last; ++pos) {
            const Chain& c = chains[pos];
            if (c.first == 0 || c.last == 0) continue;
            ++x.open;
            for (const PackedPoint q : {c.start, c.end}) {
                x.low[0] = std::min<int64_t>(x.low[0], PointX(q));
                x.high[0] = std::max<int64_t>(x.high[0], PointX(q));
                x.low[1] = std::min<int64_t>(x.low[1], PointY(q));
                x.high[1] = std::max<int64_t>(x.high[1], PointY(q));
            }
        }
    };
    RunPartsOf(parts, measure);
    Extent all;
    for (int32_t p = 0; p < parts; ++p) {
        all.open += extents[p].open;
        for (int32_t a = 0; a < 2; ++a) {
            all.low[a] = std::min(all.low[a], extents[p].low[a]);
            all.high[a] = std::max(all.high[a], extents[p].high[a]);
        }
    }
    const int64_t ends = 2 * all.open;
    r.tolerance = s.tolerance < 0 ? 0 : s.tolerance;
    r.height = RowHeight(r.tolerance, ends, all.low, all.high);
    // Bands pay where rows are high, so that the ends near their edges are
    // few; on dense pages, whose rows are low, a query's bound soon shrinks
    // far below the tolerance, and the query looks at the row beside only
    // when its point lies that near the edge.
    r.banded = r.height > kBandedHeights * r.tolerance;
    // Each end's row ordinal, kept in its place's `at` until the ends are
    // placed; then each band's size (its row's ends, and with bands the ends
    // of the rows beside near its edges), every end placed straight into its
    // band (and a band beside), and each band sorted by x where it lies: no
    // band is merged, and the sorts spread on scratch as large as the largest
    // band.
    r.places = static_cast<RowEndPlace*>(
        AllocateIndexMemory(sizeof(RowEndPlace) * size_t(2 * int64_t{n} + 1)));
    r.slots = NewSlots(kFirstSlots);
    RowBuild* perRow = nullptr;
    RowEnd* spread = nullptr;
    int32_t* cursors = nullptr;
    auto fail = [&] {
        FreeMemory(perRow);
        FreeMemory(spread);
        FreeMemory(cursors);
        FreeEndRows();
        return false;
    };
    if (r.places == nullptr || r.slots == nullptr) return fail();
    r.slotMask = static_cast<int32_t>(kFirstSlots - 1);
    const int64_t h = r.height;
    // The rows are numbered in the order their first end is met.
    for (int32_t pos = 0; pos < n; ++pos) {
        const Chain& c = chains[pos];
        RowEndPlace* places = r.places + 2 * int64_t{pos};
        places[0] = RowEndPlace{};
        places[1] = RowEndPlace{};
        if (c.first == 0 || c.last == 0) continue;
        const int32_t pen = ChainPen(c);
        const int64_t startRow = RowOf(PointY(c.start), h);
        const int64_t endRow = RowOf(PointY(c.end), h);
        const int32_t startOrdinal = RowOrdinal(pen, c.windowWord, startRow);
        const int32_t endOrdinal =
            endRow == startRow ? startOrdinal : RowOrdinal(pen, c.windowWord, endRow);
        if (startOrdinal < 0 || endOrdinal < 0) return fail();
        places[0].at = startOrdinal;
        places[1].at = endOrdinal;
    }
    const int32_t rows = r.rows;
    perRow = static_cast<RowBuild*>(AllocateIndexMemory(sizeof(RowBuild) * size_t(rows + 1)));
    if (perRow == nullptr) return fail();
    for (int32_t i = 0; i <= r.slotMask; ++i) {
        const RowSlot& slot = r.slots[i];
        if (slot.begin < 0) continue;
        RowBuild& b = perRow[slot.begin];
        b = RowBuild{RowBottom(slot.row, h), -1, -1, 0, 0, i};
        if (!r.banded) continue;
        b.below = FindRow(r.slots, r.slotMask, slot.pen, slot.window, slot.row - 1).begin;
        b.above = FindRow(r.slots, r.slotMask, slot.pen, slot.window, slot.row + 1).begin;
    }
    // Each part counts the ends of its run of chains per band and places
    // them from cursors of its own, each band holding the parts' runs in
    // their order: every band comes out as one pass fills it. Without the
    // cursors' memory, one pass does it.
    cursors = static_cast<int32_t*>(
        AllocateIndexMemory(sizeof(int32_t) * size_t(parts) * size_t(rows + 1)));
    const int32_t placing = cursors != nullptr ? parts : 1;
    Placing work{r, chains, perRow, cursors, n, rows, placing};
    auto count = [&work](int32_t p) { work.Count(p); };
    RunPartsOf(placing, count);
    // Every band lies between a stop on each side, so that a scan needs no
    // bounds.
    int64_t total = 0;
    int32_t largest = 0;
    for (int32_t k = 0; k < rows; ++k) {
        RowBuild& b = perRow[k];
        if (cursors != nullptr) {
            b.size = 0;
            for (int32_t p = 0; p < placing; ++p) b.size += cursors[int64_t{p} * rows + k];
        }
        b.at = static_cast<int32_t>(total + 1);
        total += int64_t{b.size} + 2;
        largest = std::max(largest, b.size);
    }
    r.ends = static_cast<RowEnd*>(AllocateIndexMemory(sizeof(RowEnd) * size_t(total + 1)));
    r.samples = static_cast<int32_t*>(
        AllocateIndexMemory(sizeof(int32_t) * size_t(total / kSampleStep + 1)));
    if (r.ends == nullptr || r.samples == nullptr) return fail();
    r.count = static_cast<int32_t>(total);
    // The sizes (or each part's counts) become the cursors.
    for (int32_t k = 0; k < rows; ++k) {
        RowBuild& b = perRow[k];
        r.ends[b.at - 1] = RowEnd{INT32_MIN, 0, -1, -1};
        r.ends[b.at + b.size] = RowEnd{INT32_MAX, 0, -1, -1};
        int32_t cursor = b.at;
        for (int32_t p = 1; p < placing; ++p) {
            int32_t& c = cursors[int64_t{p - 1} * rows + k];
            const int32_t next = cursor + c;
            c = cursor;
            cursor = next;
        }
        if (cursors != nullptr) {
            cursors[int64_t{placing - 1} * rows + k] = cursor;
        } else {
            b.size = b.at;
        }
    }
    auto place = [&work](int32_t p) { work.Place(p); };
    RunPartsOf(placing, place);
    const bool counted = cursors != nullptr;
    FreeMemory(cursors);
    cursors = nullptr;
    // Scratch for the bands that are sorted by digits, a part's each.
    if (largest > kLeastRadixSort) {
        spread = static_cast<RowEnd*>(
            AllocateIndexMemory(sizeof(RowEnd) * size_t(largest) * size_t(parts)));
    }
    // Each part sorts the bands that start in its run of entries.
    auto sortBands = [&](int32_t p) {
        const auto firstAt = [&](int32_t q) {
            const int64_t from = PartBegin(total, parts, q);
            return static_cast<int32_t>(
                std::lower_bound(perRow, perRow + rows, from,
                                 [](const RowBuild& b, int64_t at) { return b.at < at; }) -
                perRow);
        };
        RowEnd* const scratch = spread == nullptr ? nullptr : spread + int64_t{largest} * p;
        const int32_t last = p + 1 == parts ? rows : firstAt(p + 1);
        for (int32_t k = p == 0 ? 0 : firstAt(p); k < last; ++k) {
            const RowBuild& b = perRow[k];
            RowSlot& slot = r.slots[b.slot];
            slot.begin = b.at;
            slot.end = counted ? b.at + b.size : b.size;
            SortRowByX(r.ends + slot.begin, slot.end - slot.begin, scratch);
            for (int32_t j = slot.begin; j < slot.end; ++j) {
                const RowEnd& e = r.ends[j];
                const int64_t above = e.y - b.bottom;
                if (above >= 0 && above < h) {
                    r.places[e.key].at = j;
                } else {
                    r.places[e.key].twin = j;
                }
            }
        }
    };
    RunPartsOf(parts, sortBands);
    FreeMemory(spread);
    spread = nullptr;
    FreeMemory(perRow);
    perRow = nullptr;
    if (!r.banded) {
        auto link = [parts](int32_t p) { LinkRowsBeside(parts, p); };
        RunPartsOf(parts, link);
    }
    for (int32_t i = 0; i < r.count; i += kSampleStep) r.samples[i / kSampleStep] = r.ends[i].x;
    r.active = true;
    return true;
}

void FreeEndRows() {
    EndRows& r = Rows();
    FreeMemory(r.ends);
    FreeMemory(r.samples);
    FreeMemory(r.places);
    FreeMemory(r.slots);
    r = EndRows{};
}

bool EndRowsUsable() {
    const EndRows& r = Rows();
    return r.active && r.tolerance >= state.store.tolerance;
}

JoinPartner FindJoinPartnerInRows(int32_t position, bool atEnd) {
    const PathStore& s = state.store;
    const EndRows& r = Rows();
    const Chain& a = s.chains[position];
    const PackedPoint p = atEnd ? a.end : a.start;
    const int64_t tolerance = s.tolerance < 0 ? 0 : s.tolerance;
    Query q{PointX(p), PointY(p), position, s.tolerance, tolerance, JoinPartner{}};
    // Every end within the tolerance in y lies in the band of the point's
    // row (or, without bands, in its row and the row beside). The chain's own
    // end is an entry there at the point's x: the scan starts at it without a
    // search, and runs until the stops on either side of the band, which lie
    // farther than any bound in x (but for a point within the tolerance of
    // the int32 range's edge).
    const int32_t own = 2 * position + (atEnd ? 1 : 0);
    const int32_t at = r.places[own].at;
    const bool known =
        at >= 0 && r.ends[at].key == own && r.ends[at].x == q.px && r.ends[at].y == q.py;
    if (known && q.px > int64_t{INT32_MIN} + tolerance && q.px < int64_t{INT32_MAX} - tolerance) {
        ScanBandFrom(r.ends, at, q);
    } else {
        const RowSlot& slot =
            FindRow(r.slots, r.slotMask, ChainPen(a), a.windowWord, RowOf(q.py, r.height));
        if (known && at >= slot.begin && at < slot.end) {
            ScanRowFrom(r, slot, at, q);
        } else {
            ScanRow(r, slot, q);
        }
    }
    if (r.banded) return q.best;
    // The row beside, while the bound still reaches into it; the own end
    // knows where its x lies there.
    const int64_t h = r.height;
    const int64_t centre = RowOf(q.py, h);
    const int64_t beside = RowBeside(q.py, centre, h);
    const int64_t gap =
        beside < centre ? q.py - (RowBottom(centre, h) - 1) : RowBottom(centre + 1, h) - q.py;
    if (gap <= q.bound) {
        const RowSlot& next = FindRow(r.slots, r.slotMask, ChainPen(a), a.windowWord, beside);
        if (next.begin < next.end) {
            const int32_t from = known ? r.ends[at].aux : -1;
            if (from >= next.begin && from <= next.end) {
                ScanRowFrom(r, next, from, q);
            } else {
                ScanRow(r, next, q);
            }
        }
    }
    return q.best;
}

void HandOverEnd(int32_t position, bool atEnd, const JoinPartner& partner) {
    EndRows& r = Rows();
    if (!r.active) return;
    const int32_t own = 2 * position + (atEnd ? 1 : 0);
    const int32_t met = 2 * partner.position + (partner.isEnd ? 1 : 0);
    RowEndPlace& mine = r.places[own];
    RowEndPlace& gone = r.places[met];
    RowEndPlace& kept = r.places[met ^ 1];
    Kill(mine.at);
    Kill(mine.twin);
    Kill(gone.at);
    Kill(gone.twin);
    gone.at = -1;
    gone.twin = -1;
    mine.at = kept.at;
    mine.twin = kept.twin;
    kept.at = -1;
    kept.twin = -1;
    if (mine.at >= 0) r.ends[mine.at].key = own;
    if (mine.twin >= 0) r.ends[mine.twin].key = own;
}

void PrefetchRowEnds(int32_t position) {
    const EndRows& r = Rows();
    if (!r.active || position < 0 || position >= state.store.chainCount) return;
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t at = r.places[2 * position + side].at;
        if (at < 0) continue;
        PrefetchMemory(r.ends + at);
        if (at > 0) PrefetchMemory(r.ends + at - 1);
        if (at + 1 < r.count) PrefetchMemory(r.ends + at + 1);
    }
    // Its first joins at either side write to its segment there (a ring, or
    // a chain absorbed already, has no entries and joins nothing).
    if (r.places[2 * position].at < 0 && r.places[2 * position + 1].at < 0) return;
    const Chain& c = state.store.chains[position];
    if (ValidSegment(c.first)) PrefetchMemory(&SegmentAt(c.first));
    if (ValidSegment(c.last)) PrefetchMemory(&SegmentAt(c.last));
}

void RemoveRowEnds(int32_t position) {
    EndRows& r = Rows();
    if (!r.active) return;
    for (int32_t side = 0; side < 2; ++side) {
        RowEndPlace& e = r.places[2 * position + side];
        Kill(e.at);
        Kill(e.twin);
        e.at = -1;
        e.twin = -1;
    }
}
