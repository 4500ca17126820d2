#include "paths/end_index.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "paths/chain_joining.h"
#include "paths/path_store.h"

namespace {

constexpr int32_t kFirstSlots = 1024;
constexpr int32_t kFirstSerials = 1024;
// The slot's key holds the serial above the pen and the side.
constexpr int32_t kKeySerialShift = 5;
constexpr int32_t kMostSerials = int32_t{1} << (31 - kKeySerialShift);
// Beyond this tolerance every reach of an int32 coordinate (up to 2^32 either
// way) falls into cell -1 or 0.
constexpr int64_t kWideTolerance = int64_t{1} << 30;
constexpr int32_t kWideCellShift = 34;
// Cells of a sparse page may be this many tolerances wide: one cell then
// answers most queries, and the cell rule below keeps it to a few ends.
constexpr int64_t kWidestCellTolerances = 64;

EndIndex& Index() {
    return state.store.ends;
}

int32_t KeyOf(int32_t serial, int32_t pen, int32_t side) {
    return serial << kKeySerialShift | (pen & 0xF) << 1 | side;
}
int32_t KeyPen(int32_t key) {
    return (key >> 1) & 0xF;
}
// The end's number in slotOf: 2 x serial + side.
int32_t KeyEnd(int32_t key) {
    return (key >> kKeySerialShift) * 2 + (key & 1);
}

// The cell's first slot: always the first of a group of four (one cache line
// of slots), so that the short runs of a cell mostly lie in one line.
uint32_t HomeOf(int64_t cx, int64_t cy, int32_t pen, uint32_t window) {
    uint64_t h = static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(cy) * 0xC2B2AE3D27D4EB4Full;
    h ^= (static_cast<uint64_t>(window) << 8 | static_cast<uint64_t>(pen & 0xFF)) *
         0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<uint32_t>(h) & static_cast<uint32_t>(Index().slotMask) & ~3u;
}

uint32_t HomeOfPoint(int32_t x, int32_t y, int32_t pen, uint32_t window) {
    const int32_t shift = Index().cellShift;
    return HomeOf(int64_t{x} >> shift, int64_t{y} >> shift, pen, window);
}

uint32_t HomeOfSlot(const EndSlot& e) {
    return HomeOfPoint(e.x, e.y, KeyPen(e.key), e.window);
}

PackedPoint EndPoint(const Chain& c, int32_t side) {
    return side == 1 ? c.end : c.start;
}

// Takes the end out, closing the gap as linear probing needs: each later
// entry of the run that may move back towards its home fills the hole.
void Unlink(int32_t end) {
    EndIndex& x = Index();
    const int32_t at = x.slotOf[end];
    if (at < 0) return;
    x.slotOf[end] = -1;
    --x.entered;
    const uint32_t mask = static_cast<uint32_t>(x.slotMask);
    uint32_t hole = static_cast<uint32_t>(at);
    uint32_t j = hole;
    for (;;) {
        j = (j + 1) & mask;
        const EndSlot& e = x.slots[j];
        if (e.key < 0) break;
        const uint32_t home = HomeOfSlot(e);
        const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (stays) continue;
        x.slots[hole] = e;
        x.slotOf[KeyEnd(e.key)] = static_cast<int32_t>(hole);
        hole = j;
    }
    x.slots[hole].key = -1;
}

void Link(const Chain& c, int32_t side, PackedPoint p) {
    EndIndex& x = Index();
    const int32_t pen = ChainPen(c);
    const uint32_t mask = static_cast<uint32_t>(x.slotMask);
    uint32_t i = HomeOfPoint(PointX(p), PointY(p), pen, c.windowWord);
    while (x.slots[i].key >= 0) i = (i + 1) & mask;
    EndSlot& e = x.slots[i];
    e.x = PointX(p);
    e.y = PointY(p);
    e.window = c.windowWord;
    e.key = KeyOf(c.serial, pen, side);
    x.slotOf[2 * c.serial + side] = static_cast<int32_t>(i);
    ++x.entered;
}

void LinkEnd(const Chain& c, int32_t side) {
    if (Index().slotOf[2 * c.serial + side] >= 0) return;  // entered by a rebuilding already
    Link(c, side, EndPoint(c, side));
}

// Serial capacity and slot count grow by doubling; on failure the index is
// dropped and the scans take over.
bool GrowSerials(int32_t needed) {
    EndIndex& x = Index();
    if (needed <= x.serialCapacity) return true;
    if (needed > kMostSerials) return false;
    int64_t capacity = x.serialCapacity > 0 ? x.serialCapacity : kFirstSerials;
    while (capacity < needed) capacity *= 2;
    auto* slotOf = static_cast<int32_t*>(
        AllocateIndexMemory(sizeof(int32_t) * 2 * static_cast<size_t>(capacity)));
    auto* positions =
        static_cast<int32_t*>(AllocateIndexMemory(sizeof(int32_t) * static_cast<size_t>(capacity)));
    if (slotOf == nullptr || positions == nullptr) {
        FreeMemory(slotOf);
        FreeMemory(positions);
        return false;
    }
    const int32_t old = x.serialCapacity;
    if (old > 0) {
        std::memcpy(slotOf, x.slotOf, sizeof(int32_t) * 2 * static_cast<size_t>(old));
        std::memcpy(positions, x.positionOf, sizeof(int32_t) * static_cast<size_t>(old));
    }
    // All bytes 0xFF: -1 in every new int32.
    std::memset(slotOf + 2 * int64_t{old}, 0xFF,
                sizeof(int32_t) * 2 * static_cast<size_t>(capacity - old));
    std::memset(positions + old, 0xFF, sizeof(int32_t) * static_cast<size_t>(capacity - old));
    FreeMemory(x.slotOf);
    FreeMemory(x.positionOf);
    x.slotOf = slotOf;
    x.positionOf = positions;
    x.serialCapacity = static_cast<int32_t>(capacity);
    return true;
}

// The largest shift whose cell is at most `width` wide (0 for widths below 2).
int32_t ShiftAtMost(int64_t width) {
    int32_t shift = 0;
    while (shift < kWideCellShift && (int64_t{2} << shift) <= width) ++shift;
    return shift;
}

// Cells are powers of two at least half the tolerance wide, chosen so that a
// cell holds about one end of the chains as they lie now (between 0.4 and 1.6
// on an even spread): a sparse page's query mostly reads the run of one cell,
// a dense one's runs stay short. The bounding box of the ends stands for
// their spread.
int32_t CellShiftFor(int32_t tolerance) {
    if (tolerance >= kWideTolerance) return kWideCellShift;
    const int64_t t = tolerance < 1 ? 1 : tolerance;
    int32_t narrowest = ShiftAtMost((t + 1) / 2);
    if ((int64_t{1} << narrowest) < (t + 1) / 2) ++narrowest;
    const int32_t widest = ShiftAtMost(kWidestCellTolerances * t);
    const PathStore& s = state.store;
    int64_t ends = 0;
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (int32_t pos = 0; pos < s.chainCount; ++pos) {
        const Chain& c = s.chains[pos];
        if (c.first == 0 || c.last == 0) continue;
        ends += 2;
        for (PackedPoint p : {c.start, c.end}) {
            minX = std::min<int64_t>(minX, PointX(p));
            maxX = std::max<int64_t>(maxX, PointX(p));
            minY = std::min<int64_t>(minY, PointY(p));
            maxY = std::max<int64_t>(maxY, PointY(p));
        }
    }
    int32_t shift = ShiftAtMost(2 * t);
    if (ends > 64) {
        const double area = double(maxX - minX + 1) * double(maxY - minY + 1);
        const double wanted = 0.9 * std::sqrt(2.0 * area / double(ends));
        shift = wanted >= double(int64_t{1} << widest) ? widest
                                                       : ShiftAtMost(static_cast<int64_t>(wanted));
    }
    return std::clamp(shift, narrowest, std::max(narrowest, widest));
}

// Puts ends into a fresh table, each asked for a few ends before it is
// written: the writes land at random over the whole table, and overlapping
// their misses makes a rebuilding cost little more than reading the ends.
struct Refill {
    static constexpr int32_t kAhead = 16;
    EndSlot pending[kAhead];
    uint32_t homes[kAhead];
    int32_t count = 0;

    void Put(const EndSlot& e) {
        EndIndex& x = Index();
        const int32_t at = count % kAhead;
        if (count >= kAhead) Write(pending[at], homes[at]);
        pending[at] = e;
        homes[at] = HomeOfSlot(e);
        PrefetchMemory(&x.slots[homes[at]]);
        ++count;
    }
    void Finish() {
        for (int32_t k = count > kAhead ? count - kAhead : 0; k < count; ++k) {
            Write(pending[k % kAhead], homes[k % kAhead]);
        }
        count = 0;
    }
    static void Write(const EndSlot& e, uint32_t home) {
        EndIndex& x = Index();
        const uint32_t mask = static_cast<uint32_t>(x.slotMask);
        uint32_t i = home;
        while (x.slots[i].key >= 0) i = (i + 1) & mask;
        x.slots[i] = e;
        x.slotOf[KeyEnd(e.key)] = static_cast<int32_t>(i);
        ++x.entered;
    }
};

// Fills fresh slots with the ends of the table held (or, when none is held,
// of every open chain).
bool Rebucket(int32_t slotCount) {
    EndIndex& x = Index();
    auto* slots = static_cast<EndSlot*>(
        AllocateIndexMemory(sizeof(EndSlot) * static_cast<size_t>(slotCount)));
    if (slots == nullptr) return false;
    EndSlot* const old = x.slots;
    const int64_t oldCount = old != nullptr ? int64_t{x.slotMask} + 1 : 0;
    x.slots = slots;
    x.slotMask = slotCount - 1;
    x.cellShift = CellShiftFor(x.tolerance);
    for (int32_t i = 0; i < slotCount; ++i) slots[i].key = -1;
    x.entered = 0;
    Refill refill;
    if (old != nullptr) {
        for (int64_t i = 0; i < oldCount; ++i) {
            if (old[i].key >= 0) refill.Put(old[i]);
        }
        refill.Finish();
        FreeMemory(old);
        return true;
    }
    std::memset(x.slotOf, 0xFF, sizeof(int32_t) * 2 * static_cast<size_t>(x.serialCapacity));
    const PathStore& s = state.store;
    for (int32_t pos = 0; pos < s.chainCount; ++pos) {
        const Chain& c = s.chains[pos];
        if (c.first == 0 || c.last == 0) continue;
        const int32_t pen = ChainPen(c);
        for (int32_t side = 0; side < 2; ++side) {
            const PackedPoint p = EndPoint(c, side);
            refill.Put(EndSlot{PointX(p), PointY(p), c.windowWord, KeyOf(c.serial, pen, side)});
        }
    }
    refill.Finish();
    return true;
}

// At most half the slots in use, so that a run ends soon in an empty slot.
// The table grows fourfold: each rebuilding moves every end and faults in
// fresh pages, and on a growing page fewer of them cost less than the
// slack of a table up to eight times the ends.
bool MakeRoomForEntries() {
    EndIndex& x = Index();
    if (2 * (int64_t{x.entered} + 2) <= int64_t{x.slotMask} + 1) return true;
    const int64_t slots = (int64_t{x.slotMask} + 1) * 4;
    if (slots > (int64_t{1} << 30)) return false;
    return Rebucket(static_cast<int32_t>(slots));
}

bool Meets(PackedPoint a, PackedPoint b) {
    return ApproxDistance(a, b) <= state.store.tolerance;
}

// Calls visit(end, point) for the ends with this pen and window word whose
// both coordinates lie within the tolerance of p, reading the runs of the
// cells that the square of the tolerance around p touches (at most 5 x 5,
// since cells are at least half the tolerance wide). Each end is visited once:
// in the run of its own cell.
template <typename Visit>
void VisitNear(PackedPoint p, int32_t pen, uint32_t window, Visit&& visit) {
    const EndIndex& x = Index();
    const int64_t t = state.store.tolerance < 0 ? 0 : state.store.tolerance;
    const int32_t shift = x.cellShift;
    const int64_t px = PointX(p);
    const int64_t py = PointY(p);
    const int64_t x0 = (px - t) >> shift;
    const int64_t x1 = (px + t) >> shift;
    const int64_t y0 = (py - t) >> shift;
    const int64_t y1 = (py + t) >> shift;
    const uint32_t mask = static_cast<uint32_t>(x.slotMask);
    for (int64_t cy = y0; cy <= y1; ++cy) {
        for (int64_t cx = x0; cx <= x1; ++cx) {
            for (uint32_t i = HomeOf(cx, cy, pen, window);; i = (i + 1) & mask) {
                const EndSlot& e = x.slots[i];
                if (e.key < 0) break;
                if (e.window != window || KeyPen(e.key) != pen) continue;
                // Points farther apart than the tolerance on either axis never
                // meet: ApproxDistance is at least the larger difference.
                if (std::llabs(e.x - px) > t || std::llabs(e.y - py) > t) continue;
                if ((int64_t{e.x} >> shift) != cx || (int64_t{e.y} >> shift) != cy) continue;
                visit(KeyEnd(e.key), PackPoint(e.x, e.y));
            }
        }
    }
}

}  // namespace

bool BuildEndIndex() {
    FreeEndIndex();
    EndIndex& x = Index();
    PathStore& s = state.store;
    // Serials in array order: the order of live chains is their creation order,
    // so this keeps every comparison the scans make.
    for (int32_t pos = 0; pos < s.chainCount; ++pos) s.chains[pos].serial = pos;
    s.nextSerial = s.chainCount;
    x.tolerance = s.tolerance < 0 ? 0 : s.tolerance;
    int64_t slots = kFirstSlots;
    while (slots < 4 * (int64_t{s.chainCount} + 1) && slots <= (int64_t{1} << 30)) slots *= 2;
    if (slots > (int64_t{1} << 30) || !GrowSerials(s.nextSerial > 0 ? s.nextSerial : 1) ||
        !Rebucket(static_cast<int32_t>(slots))) {
        FreeEndIndex();
        return false;
    }
    RenumberEndIndex();
    x.active = true;
    return true;
}

void FreeEndIndex() {
    EndIndex& x = Index();
    FreeMemory(x.slots);
    FreeMemory(x.slotOf);
    FreeMemory(x.positionOf);
    x = EndIndex{};
}

bool EndIndexUsable() {
    const EndIndex& x = Index();
    return x.active && x.tolerance >= state.store.tolerance;
}

void EnterNewChain(int32_t position) {
    EndIndex& x = Index();
    if (!x.active) return;
    const Chain& c = state.store.chains[position];
    if (!GrowSerials(c.serial + 1) || !MakeRoomForEntries()) {
        FreeEndIndex();
        return;
    }
    x.positionOf[c.serial] = position;
    LinkEnd(c, 0);
    LinkEnd(c, 1);
}

void RemoveChainEnds(int32_t position) {
    EndIndex& x = Index();
    if (!x.active) return;
    const Chain& c = state.store.chains[position];
    Unlink(2 * c.serial);
    Unlink(2 * c.serial + 1);
    x.positionOf[c.serial] = -1;
}

void MoveChainEnd(int32_t position, bool atEnd) {
    EndIndex& x = Index();
    if (!x.active) return;
    const Chain& c = state.store.chains[position];
    const int32_t side = atEnd ? 1 : 0;
    const int32_t end = 2 * c.serial + side;
    const PackedPoint p = EndPoint(c, side);
    const int32_t at = x.slotOf[end];
    if (at >= 0) {
        // Within its cell the end keeps its slot.
        EndSlot& e = x.slots[at];
        const int32_t shift = x.cellShift;
        if ((int64_t{e.x} >> shift) == (int64_t{PointX(p)} >> shift) &&
            (int64_t{e.y} >> shift) == (int64_t{PointY(p)} >> shift)) {
            e.x = PointX(p);
            e.y = PointY(p);
            return;
        }
        Unlink(end);
    }
    Link(c, side, p);
}

void RenumberEndIndex() {
    EndIndex& x = Index();
    if (x.slots == nullptr) return;
    const PathStore& s = state.store;
    for (int32_t pos = 0; pos < s.chainCount; ++pos) {
        const Chain& c = s.chains[pos];
        if (c.first != 0 && c.last != 0) x.positionOf[c.serial] = pos;
    }
}

void PrefetchEndsNear(PackedPoint p, int32_t pen) {
    const EndIndex& x = Index();
    if (!x.active) return;
    const int64_t t = state.store.tolerance < 0 ? 0 : state.store.tolerance;
    const int32_t shift = x.cellShift;
    const uint32_t window = state.interp.windowWord;
    const int64_t x0 = (PointX(p) - t) >> shift;
    const int64_t x1 = (PointX(p) + t) >> shift;
    const int64_t y0 = (PointY(p) - t) >> shift;
    const int64_t y1 = (PointY(p) + t) >> shift;
    for (int64_t cy = y0; cy <= y1; ++cy) {
        for (int64_t cx = x0; cx <= x1; ++cx) PrefetchMemory(&x.slots[HomeOf(cx, cy, pen, window)]);
    }
}

int32_t FindAttachingChain() {
    const PathStore& s = state.store;
    const EndIndex& x = Index();
    const int32_t pen = s.segPen;
    const uint32_t window = state.interp.windowWord;
    int32_t best = -1;
    auto visit = [&](int32_t entry, PackedPoint p) {
        if (!Meets(p, s.segStart) && !Meets(p, s.segEnd)) return;
        // Only open chains have ends in the table: its chain need not be read.
        const int32_t pos = x.positionOf[entry >> 1];
        if (pos >= 0 && (best < 0 || pos < best)) best = pos;
    };
    VisitNear(s.segStart, pen, window, visit);
    VisitNear(s.segEnd, pen, window, visit);
    return best;
}

JoinPartner FindJoinPartner(int32_t position, bool atEnd) {
    const PathStore& s = state.store;
    const EndIndex& x = Index();
    const Chain& a = s.chains[position];
    const PackedPoint p = atEnd ? a.end : a.start;
    const int32_t pen = ChainPen(a);
    const uint32_t window = a.windowWord;
    JoinPartner best;
    VisitNear(p, pen, window, [&](int32_t entry, PackedPoint q) {
        const int32_t v = MeetDistance(p, q);
        if (v == 0 || (best.position >= 0 && v > best.distance)) return;
        const int32_t pos = x.positionOf[entry >> 1];
        if (pos <= position) return;
        const bool isEnd = (entry & 1) != 0;
        OfferJoinPartner(best, v, pos, isEnd);
    });
    return best;
}
