#include "paths/entry_index.h"

#include <algorithm>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "paths/ordering.h"
#include "paths/path_store.h"

namespace {

constexpr int64_t kNoCost = INT64_MAX;

SearchIndex& Index() {
    return state.store.search;
}

template <typename T>
T* Take(int64_t count) {
    if (count < 1) count = 1;
    return static_cast<T*>(AllocateIndexMemory(sizeof(T) * static_cast<size_t>(count)));
}

void FreeTrees(SearchTrees& t) {
    FreeMemory(t.nodes);
    FreeMemory(t.slotOf);
    FreeMemory(t.rangeStart);
    t = SearchTrees{};
}

void Add(int32_t& count, PackedPoint p, PackedPoint exit, int32_t chain, int32_t sub,
         int32_t segment, int32_t tieRank) {
    SearchEntry& e = Index().entries[count++];
    e.x = PointX(p);
    e.y = PointY(p);
    e.exitX = PointX(exit);
    e.exitY = PointY(exit);
    e.chain = chain;
    e.sub = sub;
    e.segment = segment;
    e.tieRank = tieRank;
}

// The entries of one chain, in the order the scan offers them. Returns how
// many; writes them only when `write` is set.
int32_t ChainEntries(int32_t position, bool write, int32_t& count) {
    const PathStore& store = state.store;
    const Chain& c = store.chains[position];
    int32_t made = 0;
    if (c.last != 0) {
        if (!ValidSegment(c.first) || !ValidSegment(c.last)) return 0;
        if (write) {
            const PackedPoint start = EntryWord(SegmentAt(c.first));
            const PackedPoint end = ExitWord(SegmentAt(c.last));
            Add(count, start, end, position, 0, c.first, 1);
            Add(count, end, start, position, 1, c.first, 1);
        }
        return 2;
    }
    int32_t index = c.first;
    for (int32_t steps = 0; steps < store.segmentCount && ValidSegment(index); ++steps) {
        const Segment& s = SegmentAt(index);
        if (write) {
            const PackedPoint p = EntryWord(s);
            Add(count, p, p, position, made, index,
                SegmentKindOf(s) == SegmentKind::Polyline ? 0 : 1);
        }
        ++made;
        index = s.next;
        if (index == c.first) break;
    }
    return made;
}

// The root of the tree over [lo, hi), or -1 for an empty range.
int32_t RootOf(int32_t lo, int32_t hi) {
    return lo < hi ? lo + (hi - lo) / 2 : -1;
}

constexpr int64_t kNoKey = INT64_MAX;

int64_t TieKey(const SearchEntry& e) {
    return (int64_t{e.tieRank} << 62) | (int64_t{e.chain} << 31) | int64_t{e.sub};
}

// Ranges of at most this many entries are leaves: scanned whole, their
// aggregates kept at their middle slot.
constexpr int32_t kLeaf = 8;

bool IsLeaf(int32_t lo, int32_t hi) {
    return hi - lo <= kLeaf;
}

void Widen(SearchNode& n, bool& boxed, int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) {
    if (!boxed) {
        n.minX = minX;
        n.minY = minY;
        n.maxX = maxX;
        n.maxY = maxY;
        boxed = true;
        return;
    }
    n.minX = std::min(n.minX, minX);
    n.minY = std::min(n.minY, minY);
    n.maxX = std::max(n.maxX, maxX);
    n.maxY = std::max(n.maxY, maxY);
}

// A range's aggregates (at its middle slot): from every slot of a leaf, or
// from the node's own entry and its children's aggregates.
void Gather(SearchNode* nodes, int32_t lo, int32_t hi) {
    const int32_t mid = RootOf(lo, hi);
    SearchNode& n = nodes[mid];
    int32_t live = 0;
    int64_t minKey = kNoKey;
    bool boxed = false;
    if (IsLeaf(lo, hi)) {
        for (int32_t i = lo; i < hi; ++i) {
            const SearchNode& e = nodes[i];
            if (e.alive == 0) continue;
            ++live;
            minKey = std::min(minKey, e.key);
            Widen(n, boxed, e.x, e.y, e.x, e.y);
        }
    } else {
        if (n.alive != 0) {
            live = 1;
            minKey = n.key;
            Widen(n, boxed, n.x, n.y, n.x, n.y);
        }
        for (int32_t child : {RootOf(lo, mid), RootOf(mid + 1, hi)}) {
            if (child < 0) continue;
            const SearchNode& c = nodes[child];
            if (c.live == 0) continue;
            live += c.live;
            minKey = std::min(minKey, c.minKey);
            Widen(n, boxed, c.minX, c.minY, c.maxX, c.maxY);
        }
    }
    n.live = live;
    n.minKey = minKey;
}

// An entry while the trees are laid out: small, so that the selections move
// little memory.
struct Placing {
    int32_t x, y, entry;
};

// Lays out p[lo, hi) as a KD-tree: the median on the axis of this depth at the
// middle, the smaller half before it, the larger after it, down to leaves.
void LayOut(Placing* p, int32_t lo, int32_t hi, int32_t depth) {
    if (IsLeaf(lo, hi)) return;
    const int32_t mid = RootOf(lo, hi);
    const bool byX = (depth & 1) == 0;
    std::nth_element(p + lo, p + mid, p + hi, [byX](const Placing& a, const Placing& b) {
        const int32_t va = byX ? a.x : a.y;
        const int32_t vb = byX ? b.x : b.y;
        return va < vb || (va == vb && a.entry < b.entry);
    });
    LayOut(p, lo, mid, depth + 1);
    LayOut(p, mid + 1, hi, depth + 1);
}

// Every range's aggregates, children before parents.
void GatherAll(SearchNode* nodes, int32_t lo, int32_t hi) {
    if (lo >= hi) return;
    if (!IsLeaf(lo, hi)) {
        const int32_t mid = RootOf(lo, hi);
        GatherAll(nodes, lo, mid);
        GatherAll(nodes, mid + 1, hi);
    }
    Gather(nodes, lo, hi);
}

// Sorts the entries into ranges by key (a stable counting sort) and builds a
// tree over each range. keyOf returns -1 for entries left out.
template <typename KeyOf>
bool BuildTrees(SearchTrees& t, int32_t keys, KeyOf keyOf) {
    SearchIndex& x = Index();
    t.nodes = Take<SearchNode>(x.entryCount);
    t.slotOf = Take<int32_t>(x.entryCount);
    t.rangeStart = Take<int32_t>(int64_t{keys} + 1);
    int32_t* fill = Take<int32_t>(keys);
    Placing* placing = Take<Placing>(x.entryCount);
    if (t.nodes == nullptr || t.slotOf == nullptr || t.rangeStart == nullptr || fill == nullptr ||
        placing == nullptr) {
        FreeMemory(fill);
        FreeMemory(placing);
        return false;
    }
    for (int32_t k = 0; k <= keys; ++k) t.rangeStart[k] = 0;
    for (int32_t e = 0; e < x.entryCount; ++e) {
        const int32_t k = keyOf(x.entries[e]);
        if (k >= 0) ++t.rangeStart[k + 1];
    }
    for (int32_t k = 0; k < keys; ++k) {
        t.rangeStart[k + 1] += t.rangeStart[k];
        fill[k] = t.rangeStart[k];
    }
    for (int32_t e = 0; e < x.entryCount; ++e) {
        t.slotOf[e] = -1;
        const SearchEntry& entry = x.entries[e];
        const int32_t k = keyOf(entry);
        if (k >= 0) placing[fill[k]++] = Placing{entry.x, entry.y, e};
    }
    FreeMemory(fill);
    const int32_t used = t.rangeStart[keys];
    for (int32_t k = 0; k < keys; ++k) {
        if (t.rangeStart[k] != t.rangeStart[k + 1]) {
            LayOut(placing, t.rangeStart[k], t.rangeStart[k + 1], 0);
        }
    }
    for (int32_t i = 0; i < used; ++i) {
        const int32_t e = placing[i].entry;
        const SearchEntry& entry = x.entries[e];
        SearchNode& n = t.nodes[i];
        n = SearchNode{};
        n.x = entry.x;
        n.y = entry.y;
        n.exitX = entry.exitX;
        n.exitY = entry.exitY;
        n.segment = entry.segment;
        n.entry = e;
        n.alive = 1;
        n.key = TieKey(entry);
        t.slotOf[e] = i;
    }
    FreeMemory(placing);
    for (int32_t k = 0; k < keys; ++k) GatherAll(t.nodes, t.rangeStart[k], t.rangeStart[k + 1]);
    return true;
}

// Marks the entry placed and gathers every node on its path anew, so that
// boxes, counts and least keys describe only what is still unplaced.
void RemoveFromTree(SearchTrees& t, int32_t key, int32_t entry) {
    const int32_t slot = t.slotOf[entry];
    if (slot < 0) return;
    int32_t los[64];
    int32_t his[64];
    int32_t depth = 0;
    int32_t lo = t.rangeStart[key];
    int32_t hi = t.rangeStart[key + 1];
    while (lo < hi && depth < 64) {
        los[depth] = lo;
        his[depth] = hi;
        ++depth;
        const int32_t mid = RootOf(lo, hi);
        if (IsLeaf(lo, hi) || slot == mid) break;
        if (slot < mid) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    t.nodes[slot].alive = 0;
    // Once a range's box and least key come out as they were, no range above
    // it can change either but for its count.
    bool changed = true;
    while (depth > 0) {
        --depth;
        SearchNode& n = t.nodes[RootOf(los[depth], his[depth])];
        if (!changed) {
            --n.live;
            continue;
        }
        const SearchNode before = n;
        Gather(t.nodes, los[depth], his[depth]);
        changed = n.live == 0 || before.minKey != n.minKey || before.minX != n.minX ||
                  before.minY != n.minY || before.maxX != n.maxX || before.maxY != n.maxY;
    }
}

int64_t Abs64(int64_t v) {
    return v < 0 ? -v : v;
}

// The least cost of any point in the node's live box, from r.
template <bool Manhattan>
int64_t LowerBound(const SearchNode& n, int64_t rx, int64_t ry) {
    int64_t dy = 0;
    if (ry < n.minY) dy = n.minY - ry;
    if (ry > n.maxY) dy = ry - n.maxY;
    if (Manhattan) {
        int64_t dx = 0;
        if (rx < n.minX) dx = n.minX - rx;
        if (rx > n.maxX) dx = rx - n.maxX;
        return dx + dy;
    }
    if (rx < n.minX) return dy + 2 * (n.minX - rx);
    if (rx > n.maxX) return dy + (rx - n.maxX + 1) / 2;
    return dy;
}

template <bool Manhattan>
int64_t PointCost(int64_t x, int64_t y, int64_t rx, int64_t ry) {
    const int64_t c = Abs64(ry - y);
    const int64_t dx = x - rx;
    if (Manhattan) return Abs64(dx) + c;
    if (dx >= 0) return c + 2 * dx;
    return c + (-dx + 1) / 2;
}

struct Best {
    const SearchNode* node = nullptr;
    int64_t cost = kNoCost;
    int64_t key = kNoKey;
};

// A subtree can still win when some point of it may cost less than the best,
// or cost the same with a better tie rank.
bool CanWin(const SearchNode& n, int64_t bound, const Best& best) {
    return n.live > 0 && (bound < best.cost || (bound == best.cost && n.minKey < best.key));
}

template <bool Manhattan>
void Descend(const SearchNode* nodes, int32_t lo, int32_t hi, int64_t rx, int64_t ry, Best& best) {
    while (lo < hi) {
        const int32_t mid = RootOf(lo, hi);
        const SearchNode& n = nodes[mid];
        if (!CanWin(n, LowerBound<Manhattan>(n, rx, ry), best)) return;
        if (IsLeaf(lo, hi)) {
            for (int32_t i = lo; i < hi; ++i) {
                const SearchNode& e = nodes[i];
                if (e.alive == 0) continue;
                const int64_t cost = PointCost<Manhattan>(e.x, e.y, rx, ry);
                if (cost < best.cost || (cost == best.cost && e.key < best.key)) {
                    best.node = &e;
                    best.cost = cost;
                    best.key = e.key;
                }
            }
            return;
        }
        if (n.alive != 0) {
            const int64_t cost = PointCost<Manhattan>(n.x, n.y, rx, ry);
            if (cost < best.cost || (cost == best.cost && n.key < best.key)) {
                best.node = &n;
                best.cost = cost;
                best.key = n.key;
            }
        }
        // The nearer child first, by recursion; the farther one by the loop,
        // whose top checks it again against what the nearer one found.
        const int32_t left = RootOf(lo, mid);
        const int32_t right = RootOf(mid + 1, hi);
        const int64_t leftBound = left >= 0 && nodes[left].live > 0
                                      ? LowerBound<Manhattan>(nodes[left], rx, ry)
                                      : kNoCost;
        const int64_t rightBound = right >= 0 && nodes[right].live > 0
                                       ? LowerBound<Manhattan>(nodes[right], rx, ry)
                                       : kNoCost;
        if (leftBound == kNoCost && rightBound == kNoCost) return;
        if (leftBound <= rightBound) {
            Descend<Manhattan>(nodes, lo, mid, rx, ry, best);
            if (rightBound == kNoCost) return;
            lo = mid + 1;
        } else {
            Descend<Manhattan>(nodes, mid + 1, hi, rx, ry, best);
            if (leftBound == kNoCost) return;
            hi = mid;
        }
    }
}

}  // namespace

bool BuildSearchIndex(bool allPens) {
    FreeSearchIndex();
    SearchIndex& x = Index();
    const PathStore& store = state.store;
    const int32_t n = store.chainCount;
    x.chainEntries = Take<int32_t>(int64_t{n} + 1);
    x.innerLeft = Take<int32_t>(n);
    if (x.chainEntries == nullptr || x.innerLeft == nullptr) {
        FreeSearchIndex();
        return false;
    }
    int64_t total = 0;
    int32_t unused = 0;
    for (int32_t pos = 0; pos < n; ++pos) {
        x.chainEntries[pos] = static_cast<int32_t>(total);
        x.innerLeft[pos] = 0;
        PrefetchChainsAhead(pos);
        total += ChainEntries(pos, false, unused);
        if (total > INT32_MAX / 2) {
            FreeSearchIndex();
            return false;
        }
    }
    x.chainEntries[n] = static_cast<int32_t>(total);
    x.entries = Take<SearchEntry>(total);
    if (x.entries == nullptr) {
        FreeSearchIndex();
        return false;
    }
    x.entryCount = 0;
    for (int32_t pos = 0; pos < n; ++pos) {
        PrefetchChainsAhead(pos);
        ChainEntries(pos, true, x.entryCount);
    }
    for (int32_t pos = 0; pos < n; ++pos) {
        const int32_t parent = ChainParent(store.chains[pos]);
        if (parent >= 1 && parent <= n) ++x.innerLeft[parent - 1];
    }

    const int32_t groups = allPens ? 1 : 256;
    const bool grouped = BuildTrees(x.byGroup, groups, [&](const SearchEntry& e) {
        return allPens ? 0 : ChainPen(store.chains[e.chain]);
    });
    const bool nested = grouped && BuildTrees(x.byParent, n + 1, [&](const SearchEntry& e) {
                            const int32_t parent = ChainParent(store.chains[e.chain]);
                            return parent >= 1 && parent <= n ? parent : -1;
                        });
    if (!nested) {
        FreeSearchIndex();
        return false;
    }
    x.allPens = allPens;
    x.active = true;
    return true;
}

void FreeSearchIndex() {
    SearchIndex& x = Index();
    FreeMemory(x.entries);
    FreeMemory(x.chainEntries);
    FreeMemory(x.innerLeft);
    FreeTrees(x.byGroup);
    FreeTrees(x.byParent);
    x = SearchIndex{};
}

void RemoveFromSearch(int32_t position) {
    SearchIndex& x = Index();
    const PathStore& store = state.store;
    const Chain& c = store.chains[position];
    const int32_t parent = ChainParent(c);
    const int32_t n = store.chainCount;
    if (parent >= 1 && parent <= n) --x.innerLeft[parent - 1];
    const int32_t group = x.allPens ? 0 : ChainPen(c);
    for (int32_t e = x.chainEntries[position]; e < x.chainEntries[position + 1]; ++e) {
        RemoveFromTree(x.byGroup, group, e);
        if (parent >= 1 && parent <= n) RemoveFromTree(x.byParent, parent, e);
    }
}

SearchHit FindNearestEntry(bool manhattan, int32_t groupKey, int32_t filter) {
    const SearchIndex& x = Index();
    const SearchTrees& t = filter == 0 ? x.byGroup : x.byParent;
    const int32_t key = filter == 0 ? groupKey : filter;
    const PackedPoint r = state.store.refPoint;
    Best best;
    if (manhattan) {
        Descend<true>(t.nodes, t.rangeStart[key], t.rangeStart[key + 1], PointX(r), PointY(r),
                      best);
    } else {
        Descend<false>(t.nodes, t.rangeStart[key], t.rangeStart[key + 1], PointX(r), PointY(r),
                       best);
    }
    SearchHit hit;
    if (best.node == nullptr) return hit;
    const SearchNode& n = *best.node;
    hit.chain = static_cast<int32_t>((n.key >> 31) & 0x7FFFFFFF);
    hit.sub = static_cast<int32_t>(n.key & 0x7FFFFFFF);
    hit.segment = n.segment;
    hit.point = PackPoint(n.x, n.y);
    hit.exit = PackPoint(n.exitX, n.exitY);
    hit.cost = best.cost;
    return hit;
}

int32_t UnplacedInnerCount(int32_t position) {
    return Index().innerLeft[position];
}
