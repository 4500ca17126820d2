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
    FreeMemory(t.ids);
    FreeMemory(t.nodes);
    FreeMemory(t.slotOf);
    FreeMemory(t.rangeStart);
    t = SearchTrees{};
}

bool ValidSegment(int32_t index) {
    return index >= 1 && index <= state.store.segmentCount;
}

// First and last data word of a segment in the direction it is traversed, as
// the search reads them.
PackedPoint EntryWord(const Segment& s) {
    uint32_t words = SegmentWordCount(s);
    if (words == 0 || s.data == nullptr) return 0;
    return SegmentReversed(s) ? s.data[words - 1] : s.data[0];
}
PackedPoint ExitWord(const Segment& s) {
    uint32_t words = SegmentWordCount(s);
    if (words == 0 || s.data == nullptr) return 0;
    return SegmentReversed(s) ? s.data[0] : s.data[words - 1];
}

void Add(int32_t& count, PackedPoint p, int32_t chain, int32_t sub, int32_t segment,
         int32_t tieRank) {
    SearchEntry& e = Index().entries[count++];
    e.x = PointX(p);
    e.y = PointY(p);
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
            Add(count, EntryWord(SegmentAt(c.first)), position, 0, c.first, 1);
            Add(count, ExitWord(SegmentAt(c.last)), position, 1, c.first, 1);
        }
        return 2;
    }
    int32_t index = c.first;
    for (int32_t steps = 0; steps < store.segmentCount && ValidSegment(index); ++steps) {
        const Segment& s = SegmentAt(index);
        if (write) {
            Add(count, EntryWord(s), position, made, index, SegmentKindOf(s) == Polyline ? 0 : 1);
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

// Lays out ids[lo, hi) as a KD-tree: the median on the axis of this depth at
// the middle, the smaller half before it, the larger after it.
void BuildTree(SearchTrees& t, int32_t lo, int32_t hi, int32_t depth) {
    if (lo >= hi) return;
    const SearchEntry* entries = Index().entries;
    const int32_t mid = RootOf(lo, hi);
    const bool byX = (depth & 1) == 0;
    std::nth_element(t.ids + lo, t.ids + mid, t.ids + hi, [&](int32_t a, int32_t b) {
        const int32_t va = byX ? entries[a].x : entries[a].y;
        const int32_t vb = byX ? entries[b].x : entries[b].y;
        return va < vb || (va == vb && a < b);
    });
    BuildTree(t, lo, mid, depth + 1);
    BuildTree(t, mid + 1, hi, depth + 1);
    SearchNode& n = t.nodes[mid];
    const SearchEntry& e = entries[t.ids[mid]];
    n.minX = n.maxX = e.x;
    n.minY = n.maxY = e.y;
    n.live = hi - lo;
    for (int32_t child : {RootOf(lo, mid), RootOf(mid + 1, hi)}) {
        if (child < 0) continue;
        const SearchNode& c = t.nodes[child];
        n.minX = std::min(n.minX, c.minX);
        n.minY = std::min(n.minY, c.minY);
        n.maxX = std::max(n.maxX, c.maxX);
        n.maxY = std::max(n.maxY, c.maxY);
    }
}

// Sorts the entries into ranges by key (a stable counting sort) and builds a
// tree over each range. keyOf returns -1 for entries left out.
template <typename KeyOf>
bool BuildTrees(SearchTrees& t, int32_t keys, KeyOf keyOf) {
    SearchIndex& x = Index();
    t.ids = Take<int32_t>(x.entryCount);
    t.nodes = Take<SearchNode>(x.entryCount);
    t.slotOf = Take<int32_t>(x.entryCount);
    t.rangeStart = Take<int32_t>(int64_t{keys} + 1);
    int32_t* fill = Take<int32_t>(keys);
    if (t.ids == nullptr || t.nodes == nullptr || t.slotOf == nullptr || t.rangeStart == nullptr ||
        fill == nullptr) {
        FreeMemory(fill);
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
        const int32_t k = keyOf(x.entries[e]);
        if (k >= 0) t.ids[fill[k]++] = e;
    }
    FreeMemory(fill);
    for (int32_t k = 0; k < keys; ++k) {
        BuildTree(t, t.rangeStart[k], t.rangeStart[k + 1], 0);
        for (int32_t i = t.rangeStart[k]; i < t.rangeStart[k + 1]; ++i) t.slotOf[t.ids[i]] = i;
    }
    return true;
}

void RemoveFromTree(SearchTrees& t, int32_t key, int32_t entry) {
    const int32_t slot = t.slotOf[entry];
    if (slot < 0) return;
    int32_t lo = t.rangeStart[key];
    int32_t hi = t.rangeStart[key + 1];
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        --t.nodes[mid].live;
        if (slot == mid) return;
        if (slot < mid) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
}

int64_t Abs64(int64_t v) {
    return v < 0 ? -v : v;
}

// The least cost of any point in the box, from r.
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
int64_t EntryCost(const SearchEntry& e, int64_t rx, int64_t ry) {
    const int64_t c = Abs64(ry - e.y);
    const int64_t dx = int64_t{e.x} - rx;
    if (Manhattan) return Abs64(dx) + c;
    if (dx >= 0) return c + 2 * dx;
    return c + (-dx + 1) / 2;
}

struct Best {
    int32_t entry = -1;
    int64_t cost = kNoCost;
};

// True when entry a beats entry b at equal cost.
bool WinsTie(const SearchEntry& a, const SearchEntry& b) {
    if (a.tieRank != b.tieRank) return a.tieRank < b.tieRank;
    if (a.chain != b.chain) return a.chain < b.chain;
    return a.sub < b.sub;
}

template <bool Manhattan>
void Descend(const SearchTrees& t, int32_t lo, int32_t hi, int64_t rx, int64_t ry, Best& best) {
    const SearchIndex& x = Index();
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const SearchNode& n = t.nodes[mid];
        if (n.live == 0) return;
        if (LowerBound<Manhattan>(n, rx, ry) > best.cost) return;
        const int32_t id = t.ids[mid];
        const SearchEntry& e = x.entries[id];
        if ((static_cast<uint32_t>(state.store.chains[e.chain].order) & 0x80000000u) == 0) {
            const int64_t cost = EntryCost<Manhattan>(e, rx, ry);
            if (cost < best.cost ||
                (cost == best.cost && best.entry >= 0 && WinsTie(e, x.entries[best.entry]))) {
                best.entry = id;
                best.cost = cost;
            }
        }
        // The nearer child first, by recursion; the farther one by the loop,
        // whose top checks its bound again against what the nearer one found.
        const int32_t left = RootOf(lo, mid);
        const int32_t right = RootOf(mid + 1, hi);
        const int64_t leftBound = left >= 0 && t.nodes[left].live > 0
                                      ? LowerBound<Manhattan>(t.nodes[left], rx, ry)
                                      : kNoCost;
        const int64_t rightBound = right >= 0 && t.nodes[right].live > 0
                                       ? LowerBound<Manhattan>(t.nodes[right], rx, ry)
                                       : kNoCost;
        if (leftBound == kNoCost && rightBound == kNoCost) return;
        if (leftBound <= rightBound) {
            Descend<Manhattan>(t, lo, mid, rx, ry, best);
            if (rightBound == kNoCost) return;
            lo = mid + 1;
        } else {
            Descend<Manhattan>(t, mid + 1, hi, rx, ry, best);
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
    for (int32_t pos = 0; pos < n; ++pos) ChainEntries(pos, true, x.entryCount);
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

int32_t FindNearestEntry(bool manhattan, int32_t groupKey, int32_t filter) {
    const SearchIndex& x = Index();
    const SearchTrees& t = filter == 0 ? x.byGroup : x.byParent;
    const int32_t key = filter == 0 ? groupKey : filter;
    const PackedPoint r = state.store.refPoint;
    Best best;
    if (manhattan) {
        Descend<true>(t, t.rangeStart[key], t.rangeStart[key + 1], PointX(r), PointY(r), best);
    } else {
        Descend<false>(t, t.rangeStart[key], t.rangeStart[key + 1], PointX(r), PointY(r), best);
    }
    return best.entry;
}

int32_t UnplacedInnerCount(int32_t position) {
    return Index().innerLeft[position];
}
