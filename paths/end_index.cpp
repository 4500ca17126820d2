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

constexpr int32_t kFirstBuckets = 1024;
constexpr int32_t kFirstSerials = 1024;
// Beyond this tolerance every reach of an int32 coordinate (up to 2^32 either
// way) falls into cell -1 or 0.
constexpr int64_t kWideTolerance = int64_t{1} << 30;
constexpr int64_t kWideCell = int64_t{1} << 34;
// Cells are at least half the tolerance wide: a query's square of twice the
// tolerance touches at most 5 x 5 of them.
constexpr int32_t kMostCells = 25;

EndIndex& Index() {
    return state.store.ends;
}

int64_t CellOf(int64_t x, int64_t size) {
    return x >= 0 ? x / size : -((-x + size - 1) / size);
}

// Cells come in tiles of 4 x 4 whose sixteen buckets lie side by side (one
// cache line of heads): a query's few neighbouring cells mostly share a tile.
uint32_t BucketOf(int64_t cx, int64_t cy, int32_t pen, uint32_t window) {
    const int64_t tx = cx >> 2;
    const int64_t ty = cy >> 2;
    uint64_t h = static_cast<uint64_t>(tx) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(ty) * 0xC2B2AE3D27D4EB4Full;
    h ^= (static_cast<uint64_t>(window) << 8 | static_cast<uint64_t>(pen & 0xFF)) *
         0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    const uint32_t within = static_cast<uint32_t>((cy & 3) << 2 | (cx & 3));
    return ((static_cast<uint32_t>(h) << 4) | within) & static_cast<uint32_t>(Index().bucketMask);
}

uint32_t BucketOfPoint(PackedPoint p, int32_t pen, uint32_t window) {
    const int64_t size = Index().cellSize;
    return BucketOf(CellOf(PointX(p), size), CellOf(PointY(p), size), pen, window);
}

PackedPoint EndPoint(const Chain& c, int32_t side) {
    return side == 1 ? c.end : c.start;
}

void Unlink(int32_t entry) {
    EndIndex& x = Index();
    EndEntry& e = x.entries[entry];
    if (e.bucket < 0) return;
    if (e.prev >= 0) {
        x.entries[e.prev].next = e.next;
    } else {
        x.heads[e.bucket] = e.next;
    }
    if (e.next >= 0) x.entries[e.next].prev = e.prev;
    e = EndEntry{};
    --x.entered;
}

void Link(int32_t entry, uint32_t bucket, const Chain& c, PackedPoint p) {
    EndIndex& x = Index();
    EndEntry& e = x.entries[entry];
    e.pen = ChainPen(c);
    e.window = c.windowWord;
    e.point = p;
    e.bucket = static_cast<int32_t>(bucket);
    e.prev = -1;
    e.next = x.heads[bucket];
    if (e.next >= 0) x.entries[e.next].prev = entry;
    x.heads[bucket] = entry;
    ++x.entered;
}

void LinkEnd(const Chain& c, int32_t side) {
    const int32_t entry = 2 * c.serial + side;
    if (Index().entries[entry].bucket >= 0) return;  // entered by a rebucketing already
    const PackedPoint p = EndPoint(c, side);
    Link(entry, BucketOfPoint(p, ChainPen(c), c.windowWord), c, p);
}

// Serial capacity and bucket count grow by doubling; on failure the index is
// dropped and the scans take over.
bool GrowSerials(int32_t needed) {
    EndIndex& x = Index();
    if (needed <= x.serialCapacity) return true;
    int64_t capacity = x.serialCapacity > 0 ? x.serialCapacity : kFirstSerials;
    while (capacity < needed) capacity *= 2;
    if (capacity > INT32_MAX / 2) return false;
    auto* entries = static_cast<EndEntry*>(
        AllocateIndexMemory(sizeof(EndEntry) * 2 * static_cast<size_t>(capacity)));
    auto* positions =
        static_cast<int32_t*>(AllocateIndexMemory(sizeof(int32_t) * static_cast<size_t>(capacity)));
    if (entries == nullptr || positions == nullptr) {
        FreeMemory(entries);
        FreeMemory(positions);
        return false;
    }
    int32_t old = x.serialCapacity;
    if (old > 0) {
        std::memcpy(entries, x.entries, sizeof(EndEntry) * 2 * static_cast<size_t>(old));
        std::memcpy(positions, x.positionOf, sizeof(int32_t) * static_cast<size_t>(old));
    }
    for (int64_t i = 2 * int64_t{old}; i < 2 * capacity; ++i) entries[i] = EndEntry{};
    for (int64_t i = old; i < capacity; ++i) positions[i] = -1;
    FreeMemory(x.entries);
    FreeMemory(x.positionOf);
    x.entries = entries;
    x.positionOf = positions;
    x.serialCapacity = static_cast<int32_t>(capacity);
    return true;
}

// Cells between half and twice the tolerance wide, chosen so that a cell
// holds about two ends of the chains as they lie now: sparse pages get few
// buckets per query, dense ones few ends per bucket that cannot meet.
int64_t CellSizeFor(int32_t tolerance) {
    if (tolerance >= kWideTolerance) return kWideCell;
    const int64_t widest = 2 * int64_t{tolerance};
    const int64_t narrowest = (int64_t{tolerance} + 1) / 2;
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
    int64_t size = widest;
    if (ends > 64) {
        const double area = double(maxX - minX + 1) * double(maxY - minY + 1);
        const double wanted = std::sqrt(2.0 * area / double(ends));
        if (wanted < double(widest)) size = static_cast<int64_t>(wanted);
    }
    if (size < narrowest) size = narrowest;
    return size < 1 ? 1 : size;
}

// Fills fresh buckets from the chains (every open chain, by position).
bool Rebucket(int32_t buckets) {
    EndIndex& x = Index();
    auto* heads =
        static_cast<int32_t*>(AllocateIndexMemory(sizeof(int32_t) * static_cast<size_t>(buckets)));
    if (heads == nullptr) return false;
    FreeMemory(x.heads);
    x.heads = heads;
    x.bucketMask = buckets - 1;
    x.cellSize = CellSizeFor(x.tolerance);
    for (int32_t i = 0; i < buckets; ++i) heads[i] = -1;
    for (int64_t i = 0; i < 2 * int64_t{x.serialCapacity}; ++i) x.entries[i] = EndEntry{};
    x.entered = 0;
    const PathStore& s = state.store;
    for (int32_t pos = 0; pos < s.chainCount; ++pos) {
        const Chain& c = s.chains[pos];
        if (c.first == 0 || c.last == 0) continue;
        LinkEnd(c, 0);
        LinkEnd(c, 1);
    }
    return true;
}

bool MakeRoomForEntries() {
    EndIndex& x = Index();
    if (4 * (int64_t{x.entered} + 2) <= int64_t{x.bucketMask} + 1) return true;
    int64_t buckets = int64_t{x.bucketMask + 1} * 2;
    if (buckets > (int64_t{1} << 30)) return true;  // long buckets, still correct
    return Rebucket(static_cast<int32_t>(buckets));
}

bool Meets(PackedPoint a, PackedPoint b) {
    return ApproxDistance(a, b) <= state.store.tolerance;
}

// Calls visit(entry, point) for the ends with this pen and window word whose
// both coordinates lie within the tolerance of p, from the buckets of the
// cells that the square of the tolerance around p
// touches (at most 5 x 5, since cells are at least half the tolerance wide).
template <typename Visit>
void VisitNear(PackedPoint p, int32_t pen, uint32_t window, Visit&& visit) {
    EndIndex& x = Index();
    const int64_t t = state.store.tolerance < 0 ? 0 : state.store.tolerance;
    const int64_t x0 = CellOf(int64_t{PointX(p)} - t, x.cellSize);
    const int64_t x1 = CellOf(int64_t{PointX(p)} + t, x.cellSize);
    const int64_t y0 = CellOf(int64_t{PointY(p)} - t, x.cellSize);
    const int64_t y1 = CellOf(int64_t{PointY(p)} + t, x.cellSize);
    uint32_t seen[kMostCells];
    int32_t seenCount = 0;
    for (int64_t cy = y0; cy <= y1; ++cy) {
        for (int64_t cx = x0; cx <= x1; ++cx) {
            const uint32_t b = BucketOf(cx, cy, pen, window);
            bool again = false;
            for (int32_t i = 0; i < seenCount; ++i) again = again || seen[i] == b;
            if (again) continue;
            if (seenCount < kMostCells) seen[seenCount++] = b;
            for (int32_t e = x.heads[b]; e >= 0; e = x.entries[e].next) {
                const EndEntry& entry = x.entries[e];
                if (entry.pen != pen || entry.window != window) continue;
                // Points farther apart than the tolerance on either axis never
                // meet: ApproxDistance is at least the larger difference.
                if (std::llabs(int64_t{PointX(entry.point)} - PointX(p)) > t ||
                    std::llabs(int64_t{PointY(entry.point)} - PointY(p)) > t) {
                    continue;
                }
                visit(e, entry.point);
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
    int32_t buckets = kFirstBuckets;
    while (buckets < 8 * int64_t{s.chainCount} && buckets < (1 << 30)) buckets *= 2;
    if (!GrowSerials(s.nextSerial > 0 ? s.nextSerial : 1) || !Rebucket(buckets)) {
        FreeEndIndex();
        return false;
    }
    RenumberEndIndex();
    x.active = true;
    return true;
}

void FreeEndIndex() {
    EndIndex& x = Index();
    FreeMemory(x.heads);
    FreeMemory(x.entries);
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
    const int32_t entry = 2 * c.serial + side;
    const PackedPoint p = EndPoint(c, side);
    const uint32_t bucket = BucketOfPoint(p, ChainPen(c), c.windowWord);
    if (x.entries[entry].bucket == static_cast<int32_t>(bucket)) {
        x.entries[entry].point = p;
        return;
    }
    Unlink(entry);
    Link(entry, bucket, c, p);
}

void RenumberEndIndex() {
    EndIndex& x = Index();
    if (x.heads == nullptr) return;
    const PathStore& s = state.store;
    for (int32_t pos = 0; pos < s.chainCount; ++pos) {
        const Chain& c = s.chains[pos];
        if (c.first != 0 && c.last != 0) x.positionOf[c.serial] = pos;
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
        const int32_t pos = x.positionOf[entry >> 1];
        if (pos < 0 || (best >= 0 && pos >= best)) return;
        const Chain& c = s.chains[pos];
        if (c.first != 0 && c.last != 0) best = pos;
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
        if (pos <= position || s.chains[pos].last == 0) return;
        const bool isEnd = (entry & 1) != 0;
        OfferJoinPartner(best, v, pos, isEnd);
    });
    return best;
}
