/*
 * Keeps the ends of the open chains in one sorted array and finds the nearest end of a later chain
 * that meets a given end. BuildEndRows sorts the ends, cuts them into rows and enters each row's
 * range in a hash table; FindJoinPartnerInRows probes that table for the rows its point can reach.
 * The array is not sorted again: HandOverEnd relabels an entry in place and RemoveRowEnds marks
 * entries dead, both finding them through endAt, which maps a chain's side to its slot.
 */
#include "paths/end_rows.h"

#include <algorithm>
#include <cstdlib>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "paths/chain_joining.h"
#include "paths/path_store.h"

namespace {

EndRows& Rows() {
    return state.store.endRows;
}

// Division rounded down, so that rows are equally high on both sides of zero. With height 201, y =
// 200 gives row 0, y = -1 and y = -201 give row -1, and y = -202 gives row -2.
int64_t RowOf(int64_t y, int64_t height) {
    return y >= 0 ? y / height : -((-y + height - 1) / height);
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
    return s.pen == pen && s.window == window && s.row == row;
}

// The slot of a row; an empty slot (begin == end) when the row holds no end.
const RowSlot& FindRow(int32_t pen, uint32_t window, int64_t row) {
    const EndRows& r = Rows();
    uint32_t i = SlotHash(pen, window, row) & static_cast<uint32_t>(r.slotMask);
    // Linear probing ends because the table has at least four slots per open chain, while a chain
    // brings at most two rows. Slots are not cleared when ends die, so no probe sequence is cut
    // short.
    for (;;) {
        const RowSlot& s = r.slots[i];
        if (s.begin == s.end || SameRow(s, pen, window, row)) return s;
        i = (i + 1) & static_cast<uint32_t>(r.slotMask);
    }
}

// An end while the rows are sorted.
struct Sorting {
    int64_t row;
    int32_t pen;
    uint32_t window;
    int32_t x, y, owner, side;
};

// Every this many ends one x goes into the samples: a query's binary search
// runs on them (a few cache lines), then at most this many ends are stepped.
constexpr int32_t kSampleStep = 16;

// Owner and side settle equal points, so the order is total and the sorted array does not depend
// on how std::sort treats equals.
bool RowOrder(const Sorting& a, const Sorting& b) {
    if (a.pen != b.pen) return a.pen < b.pen;
    if (a.window != b.window) return a.window < b.window;
    if (a.row != b.row) return a.row < b.row;
    if (a.x != b.x) return a.x < b.x;
    if (a.owner != b.owner) return a.owner < b.owner;
    return a.side < b.side;
}

// The entry stays in the array with its x, so the row remains sorted for the binary search. Owner
// -1 makes queries pass over it, and clearing endAt makes a second call for the same side do
// nothing.
void Kill(int32_t slot) {
    EndRows& r = Rows();
    if (slot < 0) return;
    RowEnd& e = r.ends[slot];
    if (e.owner >= 0) r.endAt[2 * e.owner + e.side] = -1;
    e.owner = -1;
}

}  // namespace

bool BuildEndRows() {
    FreeEndRows();
    EndRows& r = Rows();
    const PathStore& s = state.store;
    const int32_t n = s.chainCount;
    int64_t open = 0;
    for (int32_t pos = 0; pos < n; ++pos) {
        if (s.chains[pos].first != 0 && s.chains[pos].last != 0) ++open;
    }
    // At most half the slots fill up: 5 open chains need 20, so 32 are taken for at most 10 rows.
    // The limit below also keeps the slot mask and the count of ends within int32_t.
    int64_t slots = 16;
    while (slots < 4 * open) slots *= 2;
    if (slots > (int64_t{1} << 30)) return false;
    const int64_t ends = 2 * open;
    auto* sorting = static_cast<Sorting*>(AllocateIndexMemory(sizeof(Sorting) * size_t(ends + 1)));
    r.ends = static_cast<RowEnd*>(AllocateIndexMemory(sizeof(RowEnd) * size_t(ends + 1)));
    r.samples = static_cast<int32_t*>(
        AllocateIndexMemory(sizeof(int32_t) * size_t(ends / kSampleStep + 1)));
    r.endAt =
        static_cast<int32_t*>(AllocateIndexMemory(sizeof(int32_t) * size_t(2 * int64_t{n} + 1)));
    r.slots = static_cast<RowSlot*>(AllocateIndexMemory(sizeof(RowSlot) * size_t(slots)));
    if (sorting == nullptr || r.ends == nullptr || r.samples == nullptr || r.endAt == nullptr ||
        r.slots == nullptr) {
        FreeMemory(sorting);
        FreeEndRows();
        return false;
    }
    r.tolerance = s.tolerance < 0 ? 0 : s.tolerance;
    // A tolerance of 0 still needs a divisor for RowOf.
    r.height = r.tolerance < 1 ? 1 : r.tolerance;
    r.slotMask = static_cast<int32_t>(slots - 1);
    for (int64_t i = 0; i < slots; ++i) r.slots[i] = RowSlot{};
    int32_t count = 0;
    for (int32_t pos = 0; pos < n; ++pos) {
        const Chain& c = s.chains[pos];
        if (c.first == 0 || c.last == 0) continue;
        for (int32_t side = 0; side < 2; ++side) {
            const PackedPoint p = side == 1 ? c.end : c.start;
            sorting[count++] = Sorting{RowOf(PointY(p), r.height),
                                       ChainPen(c),
                                       c.windowWord,
                                       PointX(p),
                                       PointY(p),
                                       pos,
                                       side};
        }
    }
    std::sort(sorting, sorting + count, RowOrder);
    r.count = count;
    for (int64_t i = 0; i < 2 * int64_t{n}; ++i) r.endAt[i] = -1;
    for (int32_t i = 0; i < count; ++i) {
        const Sorting& e = sorting[i];
        r.ends[i] = RowEnd{e.x, e.y, e.owner, e.side};
        if (i % kSampleStep == 0) r.samples[i / kSampleStep] = e.x;
        r.endAt[2 * e.owner + e.side] = i;
        // The slot made at a row's first end already covers this one.
        if (i > 0 && e.pen == sorting[i - 1].pen && e.window == sorting[i - 1].window &&
            e.row == sorting[i - 1].row) {
            continue;
        }
        // A new row: its slot, found by probing as FindRow will.
        uint32_t k = SlotHash(e.pen, e.window, e.row) & static_cast<uint32_t>(r.slotMask);
        while (r.slots[k].begin != r.slots[k].end) k = (k + 1) & static_cast<uint32_t>(r.slotMask);
        int32_t last = i + 1;
        while (last < count && sorting[last].pen == e.pen && sorting[last].window == e.window &&
               sorting[last].row == e.row) {
            ++last;
        }
        r.slots[k] = RowSlot{i, last, e.pen, e.window, e.row};
    }
    FreeMemory(sorting);
    r.active = true;
    return true;
}

// Also the way out of a failed build. Resetting the whole record keeps the freed pointers from
// being used or freed again.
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

// Reads the tolerance in force, which may be smaller than the one the rows were built for: the row
// height stays, the band narrows. Coordinates are widened to 64 bits so that adding the tolerance
// cannot overflow.
JoinPartner FindJoinPartnerInRows(int32_t position, bool atEnd) {
    const PathStore& s = state.store;
    const EndRows& r = Rows();
    const Chain& a = s.chains[position];
    const PackedPoint p = atEnd ? a.end : a.start;
    const int32_t pen = ChainPen(a);
    const uint32_t window = a.windowWord;
    const int64_t t = s.tolerance < 0 ? 0 : s.tolerance;
    const int64_t px = PointX(p);
    const int64_t py = PointY(p);
    JoinPartner best;
    // With tolerance and height 201, a point at y = 100 reaches from -101 to 301, which is rows
    // -1, 0 and 1.
    for (int64_t row = RowOf(py - t, r.height); row <= RowOf(py + t, r.height); ++row) {
        const RowSlot& slot = FindRow(pen, window, row);
        if (slot.begin == slot.end) continue;
        // The first sample at or past px - t; the first end there lies after
        // the sample before it.
        const int32_t kb = (slot.begin + kSampleStep - 1) / kSampleStep;
        // Samples kb to ke - 1 are those taken inside this row. For ends 20 to 69 they are 2, 3
        // and 4 (ends 32, 48 and 64); a row without a sample is stepped from its beginning.
        const int32_t ke = (slot.end - 1) / kSampleStep + 1;
        const int32_t* sample =
            kb < ke ? std::lower_bound(r.samples + kb, r.samples + ke, px - t,
                                       [](int32_t v, int64_t x) { return int64_t{v} < x; })
                    : r.samples + kb;
        const int32_t k = static_cast<int32_t>(sample - r.samples);
        int32_t at = k <= kb ? slot.begin : std::max(slot.begin, (k - 1) * kSampleStep);
        while (at < slot.end && int64_t{r.ends[at].x} < px - t) ++at;
        const RowEnd* first = r.ends + at;
        for (const RowEnd* e = first; e < r.ends + slot.end && int64_t{e->x} <= px + t; ++e) {
            // Skips the chain's own ends, earlier chains and dead ends (owner -1) in one test. The
            // y test is needed because a row reaches beyond the tolerance band.
            if (e->owner <= position || std::llabs(int64_t{e->y} - py) > t) continue;
            const int32_t v = MeetDistance(p, PackPoint(e->x, e->y));
            if (v != 0) OfferJoinPartner(best, v, e->owner, e->side == 1);
        }
    }
    return best;
}

// The far end keeps its x, y and slot and changes only owner and side, so the sort order holds. If
// chain 3 absorbs chain 7 at its end with farSide 0, endAt[14] moves to endAt[7], and the former
// entries of endAt[7] and endAt[15] die.
void HandOverEnd(int32_t position, bool atEnd, int32_t absorbed, int32_t farSide) {
    EndRows& r = Rows();
    if (!r.active) return;
    const int32_t side = atEnd ? 1 : 0;
    const int32_t far = r.endAt[2 * absorbed + farSide];
    r.endAt[2 * absorbed + farSide] = -1;
    // This has to precede the new endAt entry below, or it would kill the end just handed over.
    Kill(r.endAt[2 * position + side]);
    Kill(r.endAt[2 * absorbed + (1 - farSide)]);
    // The far end had already left, so the chain has no entry at this side from now on.
    if (far < 0) return;
    RowEnd& e = r.ends[far];
    e.owner = position;
    e.side = side;
    r.endAt[2 * position + side] = far;
}

void RemoveRowEnds(int32_t position) {
    EndRows& r = Rows();
    if (!r.active) return;
    Kill(r.endAt[2 * position]);
    Kill(r.endAt[2 * position + 1]);
}
