#include "paths/end_rows.h"

#include <algorithm>

#include "common/memory.h"
#include "common/monitor_state.h"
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

void Kill(int32_t slot) {
    EndRows& r = Rows();
    if (slot < 0) return;
    RowEnd& e = r.ends[slot];
    if (e.key >= 0) r.endAt[e.key] = -1;
    e.key = -1;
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

// Sorts a row by x: its ends are spread over as many buckets as there are
// ends by x, then each bucket is sorted, so that ends spread evenly over the
// row cost a few passes and any spread at most a sort. Only the x order
// matters: a query's answer does not depend on the order of equal x.
void SortRowByX(RowEnd* e, int32_t n, RowEnd* spread, int32_t* starts) {
    if (n <= 32 || spread == nullptr) {
        std::sort(e, e + n, ByX);
        return;
    }
    int32_t low = e[0].x;
    int32_t high = e[0].x;
    for (int32_t i = 1; i < n; ++i) {
        low = std::min(low, e[i].x);
        high = std::max(high, e[i].x);
    }
    // Scaling by a positive factor keeps the order of x, so the buckets do.
    const double scale = static_cast<double>(n) / (static_cast<double>(high) - low + 1.0);
    auto bucketOf = [&](int32_t x) {
        const auto b = static_cast<int32_t>((static_cast<double>(x) - low) * scale);
        return std::min(b, n - 1);
    };
    for (int32_t b = 0; b <= n; ++b) starts[b] = 0;
    for (int32_t i = 0; i < n; ++i) ++starts[bucketOf(e[i].x) + 1];
    for (int32_t b = 0; b < n; ++b) starts[b + 1] += starts[b];
    for (int32_t i = 0; i < n; ++i) spread[starts[bucketOf(e[i].x)]++] = e[i];
    // starts[b] is now the end of bucket b.
    int32_t from = 0;
    for (int32_t b = 0; b < n; ++b) {
        const int32_t to = starts[b];
        if (to - from > 1) {
            if (to - from <= 16) {
                for (int32_t i = from + 1; i < to; ++i) {
                    const RowEnd v = spread[i];
                    int32_t k = i;
                    for (; k > from && spread[k - 1].x > v.x; --k) spread[k] = spread[k - 1];
                    spread[k] = v;
                }
            } else {
                std::sort(spread + from, spread + to, ByX);
            }
        }
        from = to;
    }
    std::copy(spread, spread + n, e);
}

// The row beside a point's: below when it lies in the lower half of its row,
// else above. With rows more than twice the tolerance high, the other
// neighbour is always out of reach.
int64_t RowBeside(int32_t y, int64_t row, int64_t height) {
    return y - RowBottom(row, height) < height / 2 ? row - 1 : row + 1;
}

// Every end's `beside`: a merge of each row with its two neighbours, as all
// are sorted by x.
void LinkRowsBeside() {
    EndRows& r = Rows();
    for (int32_t i = 0; i <= r.slotMask; ++i) {
        const RowSlot& slot = r.slots[i];
        if (slot.begin < 0 || slot.begin == slot.end) continue;
        const RowSlot& below = FindRow(r.slots, r.slotMask, slot.pen, slot.window, slot.row - 1);
        const RowSlot& above = FindRow(r.slots, r.slotMask, slot.pen, slot.window, slot.row + 1);
        int32_t down = below.begin;
        int32_t up = above.begin;
        for (int32_t k = slot.begin; k < slot.end; ++k) {
            RowEnd& e = r.ends[k];
            if (RowBeside(e.y, slot.row, r.height) < slot.row) {
                if (below.begin < 0) continue;
                while (down < below.end && r.ends[down].x < e.x) ++down;
                e.beside = down;
            } else {
                if (above.begin < 0) continue;
                while (up < above.end && r.ends[up].x < e.x) ++up;
                e.beside = up;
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

// An end within the bound both ways: MeetDistance decides (on the
// differences at hand), then the scan's order.
[[gnu::noinline]] void Offer(Query& q, const RowEnd& e, int64_t dx, int64_t dy) {
    const int64_t d = ApproxDistanceOfSteps(dx, dy);
    if (d > q.tolerance) return;
    const int32_t v = d == 0 ? 1 : static_cast<int32_t>(d);
    const int32_t before = q.best.position;
    OfferJoinPartner(q.best, v, e.key >> 1, (e.key & 1) != 0);
    q.bound = q.best.distance;
    // The join that follows reads the partner's chain and its entries.
    if (q.best.position != before) {
        PrefetchMemory(state.store.chains + q.best.position);
        PrefetchMemory(Rows().endAt + 2 * q.best.position);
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

void ScanRow(const EndRows& r, const RowSlot& slot, Query& q) {
    if (slot.begin >= slot.end) return;
    ScanRowFrom(r, slot, FirstAtOrPast(r, slot, q.px), q);
}

}  // namespace

bool BuildEndRows() {
    FreeEndRows();
    EndRows& r = Rows();
    const PathStore& s = state.store;
    const int32_t n = s.chainCount;
    int64_t open = 0;
    int64_t low[2] = {INT32_MAX, INT32_MAX};
    int64_t high[2] = {INT32_MIN, INT32_MIN};
    for (int32_t pos = 0; pos < n; ++pos) {
        const Chain& c = s.chains[pos];
        if (c.first == 0 || c.last == 0) continue;
        ++open;
        for (const PackedPoint p : {c.start, c.end}) {
            low[0] = std::min<int64_t>(low[0], PointX(p));
            high[0] = std::max<int64_t>(high[0], PointX(p));
            low[1] = std::min<int64_t>(low[1], PointY(p));
            high[1] = std::max<int64_t>(high[1], PointY(p));
        }
    }
    // Entries are named 2 x position + side, in int32.
    const int64_t ends = 2 * open;
    if (int64_t{n} > INT32_MAX / 2 - kSampleStep) return false;
    // The ends in array order with their rows' ordinals in `beside`, then
    // counted into their rows, then each row sorted by x (on the first array,
    // free by then, and the counts).
    auto* staged = static_cast<RowEnd*>(AllocateIndexMemory(sizeof(RowEnd) * size_t(ends + 1)));
    auto* counts = static_cast<int32_t*>(AllocateIndexMemory(sizeof(int32_t) * size_t(ends + 2)));
    r.ends = static_cast<RowEnd*>(AllocateIndexMemory(sizeof(RowEnd) * size_t(ends + 1)));
    r.samples = static_cast<int32_t*>(
        AllocateIndexMemory(sizeof(int32_t) * size_t(ends / kSampleStep + 1)));
    r.endAt =
        static_cast<int32_t*>(AllocateIndexMemory(sizeof(int32_t) * size_t(2 * int64_t{n} + 1)));
    r.slots = NewSlots(kFirstSlots);
    auto fail = [&] {
        FreeMemory(staged);
        FreeMemory(counts);
        FreeEndRows();
        return false;
    };
    if (staged == nullptr || counts == nullptr || r.ends == nullptr || r.samples == nullptr ||
        r.endAt == nullptr || r.slots == nullptr) {
        return fail();
    }
    r.slotMask = static_cast<int32_t>(kFirstSlots - 1);
    r.tolerance = s.tolerance < 0 ? 0 : s.tolerance;
    r.height = RowHeight(r.tolerance, ends, low, high);
    int32_t count = 0;
    for (int32_t pos = 0; pos < n; ++pos) {
        const Chain& c = s.chains[pos];
        if (c.first == 0 || c.last == 0) continue;
        const int32_t pen = ChainPen(c);
        const int64_t startRow = RowOf(PointY(c.start), r.height);
        const int64_t endRow = RowOf(PointY(c.end), r.height);
        const int32_t startOrdinal = RowOrdinal(pen, c.windowWord, startRow);
        const int32_t endOrdinal =
            endRow == startRow ? startOrdinal : RowOrdinal(pen, c.windowWord, endRow);
        if (startOrdinal < 0 || endOrdinal < 0) return fail();
        staged[count++] = RowEnd{PointX(c.start), PointY(c.start), 2 * pos, startOrdinal};
        staged[count++] = RowEnd{PointX(c.end), PointY(c.end), 2 * pos + 1, endOrdinal};
    }
    for (int32_t k = 0; k <= r.rows; ++k) counts[k] = 0;
    for (int32_t i = 0; i < count; ++i) ++counts[staged[i].beside + 1];
    for (int32_t k = 0; k < r.rows; ++k) counts[k + 1] += counts[k];
    for (int32_t i = 0; i <= r.slotMask; ++i) {
        RowSlot& slot = r.slots[i];
        if (slot.begin < 0) continue;
        const int32_t ordinal = slot.begin;
        slot.begin = counts[ordinal];
        slot.end = counts[ordinal + 1];
    }
    for (int32_t i = 0; i < count; ++i) {
        RowEnd e = staged[i];
        const int32_t at = counts[e.beside]++;
        e.beside = -1;
        r.ends[at] = e;
    }
    for (int32_t i = 0; i <= r.slotMask; ++i) {
        const RowSlot& slot = r.slots[i];
        if (slot.begin < 0) continue;
        SortRowByX(r.ends + slot.begin, slot.end - slot.begin, staged, counts);
    }
    FreeMemory(staged);
    FreeMemory(counts);
    LinkRowsBeside();
    r.count = count;
    for (int64_t i = 0; i < 2 * int64_t{n}; ++i) r.endAt[i] = -1;
    for (int32_t i = 0; i < count; ++i) {
        r.endAt[r.ends[i].key] = i;
        if (i % kSampleStep == 0) r.samples[i / kSampleStep] = r.ends[i].x;
    }
    r.active = true;
    return true;
}

void FreeEndRows() {
    EndRows& r = Rows();
    FreeMemory(r.ends);
    FreeMemory(r.samples);
    FreeMemory(r.endAt);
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
    const int32_t pen = ChainPen(a);
    const uint32_t window = a.windowWord;
    const int64_t tolerance = s.tolerance < 0 ? 0 : s.tolerance;
    Query q{PointX(p), PointY(p), position, s.tolerance, tolerance, JoinPartner{}};
    // The point's own row first, then the row beside it while the bound
    // still reaches into it. The chain's own end lies in its row at the
    // point's x, and knows where that x lies in the row beside: the scans
    // start there without a search.
    const int64_t h = r.height;
    const int64_t centre = RowOf(q.py, h);
    const RowSlot& own = FindRow(r.slots, r.slotMask, pen, window, centre);
    const int32_t at = r.endAt[2 * position + (atEnd ? 1 : 0)];
    const bool known =
        at >= own.begin && at < own.end && r.ends[at].x == q.px && r.ends[at].y == q.py;
    if (known) {
        ScanRowFrom(r, own, at, q);
    } else {
        ScanRow(r, own, q);
    }
    const int64_t beside = RowBeside(q.py, centre, h);
    const int64_t gap =
        beside < centre ? q.py - (RowBottom(centre, h) - 1) : RowBottom(centre + 1, h) - q.py;
    if (gap <= q.bound) {
        const RowSlot& next = FindRow(r.slots, r.slotMask, pen, window, beside);
        if (next.begin < next.end) {
            const int32_t from = known ? r.ends[at].beside : -1;
            if (known && from >= next.begin && from <= next.end) {
                ScanRowFrom(r, next, from, q);
            } else {
                ScanRow(r, next, q);
            }
        }
    }

    return q.best;
}

void HandOverEnd(int32_t position, bool atEnd, int32_t absorbed, int32_t farSide) {
    EndRows& r = Rows();
    if (!r.active) return;
    const int32_t side = atEnd ? 1 : 0;
    const int32_t far = r.endAt[2 * absorbed + farSide];
    r.endAt[2 * absorbed + farSide] = -1;
    Kill(r.endAt[2 * position + side]);
    Kill(r.endAt[2 * absorbed + (1 - farSide)]);
    if (far < 0) return;
    r.ends[far].key = 2 * position + side;
    r.endAt[2 * position + side] = far;
}

void PrefetchRowEnds(int32_t position) {
    const EndRows& r = Rows();
    if (!r.active || position < 0 || position >= state.store.chainCount) return;
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t at = r.endAt[2 * position + side];
        if (at < 0) continue;
        PrefetchMemory(r.ends + at);
        if (at > 0) PrefetchMemory(r.ends + at - 1);
        if (at + 1 < r.count) PrefetchMemory(r.ends + at + 1);
    }
}

void RemoveRowEnds(int32_t position) {
    EndRows& r = Rows();
    if (!r.active) return;
    Kill(r.endAt[2 * position]);
    Kill(r.endAt[2 * position + 1]);
}
