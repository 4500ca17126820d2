#include "paths/entry_index.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/parallel.h"
#include "paths/ordering.h"
#include "paths/path_store.h"

namespace {

// Doubles as the mark of a child with nothing live in Descend, so a real cost must stay below it.
constexpr int64_t kNoCost = INT64_MAX;

SearchIndex& Index() {
    return state.store.search;
}

// Asks for at least one element, so an empty page or range does not request zero bytes and a null
// result can be read as failure.
template <typename T>
T* Take(int64_t count) {
    if (count < 1) count = 1;
    return static_cast<T*>(AllocateIndexMemory(sizeof(T) * static_cast<size_t>(count)));
}

void FreeTrees(SearchTrees& t) {
    FreeMemory(t.slotX);
    FreeMemory(t.slotY);
    FreeMemory(t.slotKey);
    FreeMemory(t.outcomes);
    FreeMemory(t.holders);
    FreeMemory(t.nodeBlock);
    FreeMemory(t.trees);
    t = SearchTrees{};
}

constexpr uint32_t kNoKey = 0xFFFFFFFFu;

// An entry while the trees are laid out: first its point (x in the high
// half, as unsigned bits), then its Z-order code (the bits of its offsets
// from the page's least corner interleaved, x in the even bits); its tie key
// and its chain's group word.
struct Sortable {
    uint64_t code;
    uint32_t key;
    uint32_t group;
};

uint64_t PointBits(PackedPoint p) {
    return static_cast<uint64_t>(static_cast<uint32_t>(PointX(p))) << 32 |
           static_cast<uint32_t>(PointY(p));
}
int32_t BitsX(uint64_t bits) {
    return static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
}
int32_t BitsY(uint64_t bits) {
    return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

// Entry ids follow the scan's order of offering, so the tie key is (not a
// ring's Polyline, id).
uint32_t TieKey(bool ringPolyline, int32_t id) {
    return (ringPolyline ? 0u : 1u << 31) | static_cast<uint32_t>(id);
}

// Makes the entries of a run of chains into ids [count, room), keeping the
// box of their points.
struct EntryMaker {
    Sortable* sortables;
    int32_t room;
    int32_t count = 0;
    int32_t minX = INT32_MAX, minY = INT32_MAX;
    int32_t maxX = INT32_MIN, maxY = INT32_MIN;

    void Add(PackedPoint p, int32_t exitX, int32_t exitY, uint32_t parentSub, int32_t chain,
             uint32_t group, bool ringPolyline) {
        Index().entries[count] = SearchEntry{exitX, exitY, parentSub, chain, -1, count + 1};
        sortables[count] = Sortable{PointBits(p), TieKey(ringPolyline, count), group};
        minX = std::min(minX, PointX(p));
        minY = std::min(minY, PointY(p));
        maxX = std::max(maxX, PointX(p));
        maxY = std::max(maxY, PointY(p));
        ++count;
    }

    // The entries of one chain, in the order the scan offers them, linked in
    // a cycle by cycleNext: an open chain makes two, a ring one per segment.
    // False when they would pass `room`.
    bool ChainEntries(int32_t position) {
        const PathStore& store = state.store;
        const Chain& c = store.chains[position];
        const uint32_t parent = static_cast<uint32_t>(ChainParent(c)) & kParentMask;
        const int32_t firstId = count;
        if (c.last != 0) {
            if (!ValidSegment(c.first) || !ValidSegment(c.last)) return true;
            if (room - count < 2) return false;
            const PackedPoint start = EntryWord(SegmentAt(c.first));
            const PackedPoint end = ExitWord(SegmentAt(c.last));
            Add(start, PointX(end), PointY(end), parent | kOutcomeStart, position, c.group, false);
            Add(end, PointX(start), PointY(start), parent | kOutcomeEnd, position, c.group, false);
        } else {
            int32_t index = c.first;
            for (int32_t steps = 0; steps < store.segmentCount && ValidSegment(index); ++steps) {
                const Segment& s = SegmentAt(index);
                if (count == room) return false;
                Add(EntryWord(s), index, 0, parent | kOutcomeRing, position, c.group,
                    SegmentKindOf(s) == SegmentKind::Polyline);
                index = s.next;
                if (index == c.first) break;
            }
        }
        if (count > firstId) Index().entries[count - 1].cycleNext = firstId;
        return true;
    }
};

constexpr int32_t kLeaf = kSearchLeaf;
static_assert(kLeaf >= 1 && kLeaf <= 32, "a leaf's live slots are one mask word");

// ---- What a node keeps of a child ------------------------------------------

// An empty child's box is inverted (its least corner above every point, its
// greatest below), so that joining two views is a plain minimum and maximum
// and equal views compare equal field by field. Its least key says it is
// empty; nothing reads the box of an empty child.
struct Summary {
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    uint32_t minKey = kNoKey;
};

bool SameSummary(const Summary& a, const Summary& b) {
    return ((a.minKey ^ b.minKey) | static_cast<uint32_t>(a.minX ^ b.minX) |
            static_cast<uint32_t>(a.minY ^ b.minY) | static_cast<uint32_t>(a.maxX ^ b.maxX) |
            static_cast<uint32_t>(a.maxY ^ b.maxY)) == 0;
}

Summary ChildSummary(const SearchNode& n, int side) {
    return Summary{n.minX[side], n.minY[side], n.maxX[side], n.maxY[side], n.minKey[side]};
}

void SetChild(SearchNode& n, int side, const Summary& s) {
    n.minX[side] = s.minX;
    n.minY[side] = s.minY;
    n.maxX[side] = s.maxX;
    n.maxY[side] = s.maxY;
    n.minKey[side] = s.minKey;
}

// Both children together: what the node's own parent keeps of it.
Summary NodeSummary(const SearchNode& n) {
    return Summary{std::min(n.minX[0], n.minX[1]), std::min(n.minY[0], n.minY[1]),
                   std::max(n.maxX[0], n.maxX[1]), std::max(n.maxY[0], n.maxY[1]),
                   std::min(n.minKey[0], n.minKey[1])};
}

Summary LeafSummary(const SearchTrees& t, int32_t lo, uint32_t mask) {
    Summary s;
    for (; mask != 0; mask &= mask - 1) {
        const int32_t i = lo + std::countr_zero(mask);
        s.minX = std::min(s.minX, t.slotX[i]);
        s.minY = std::min(s.minY, t.slotY[i]);
        s.maxX = std::max(s.maxX, t.slotX[i]);
        s.maxY = std::max(s.maxY, t.slotY[i]);
        s.minKey = std::min(s.minKey, t.slotKey[i]);
    }
    return s;
}

// Its slots, and the mask bits that a full leaf of them has.
uint32_t FullMask(int32_t slots) {
    return slots >= 32 ? 0xFFFFFFFFu : (1u << slots) - 1;
}

// ---- Building --------------------------------------------------------------

uint64_t Spread(uint32_t v) {
    uint64_t x = v;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    x = (x | x << 8) & 0x00FF00FF00FF00FFull;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | x << 2) & 0x3333333333333333ull;
    x = (x | x << 1) & 0x5555555555555555ull;
    return x;
}

uint32_t Unspread(uint64_t x) {
    x &= 0x5555555555555555ull;
    x = (x | x >> 1) & 0x3333333333333333ull;
    x = (x | x >> 2) & 0x0F0F0F0F0F0F0F0Full;
    x = (x | x >> 4) & 0x00FF00FF00FF00FFull;
    x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
    x = (x | x >> 16) & 0x00000000FFFFFFFFull;
    return static_cast<uint32_t>(x);
}

int32_t Offset(int32_t base, uint32_t by) {
    return static_cast<int32_t>(static_cast<uint32_t>(base) + by);
}

// The sort takes the bits in which the codes can differ (those of the page's
// extent) in as few digits of at most kMostDigitBits as cover them, all of one
// width: three passes for a page up to 2^18 units across.
constexpr int kMostDigitBits = 12;
constexpr int kDigits = (64 + kMostDigitBits - 1) / kMostDigitBits;
constexpr int32_t kBuckets = 1 << kMostDigitBits;

struct DigitPlan {
    int bits = 1;    // each digit's width
    int digits = 1;  // how many
};

// For codes of offsets up to dx and dy.
DigitPlan PlanDigits(uint32_t dx, uint32_t dy) {
    const int xBits = 32 - std::countl_zero(dx);
    const int yBits = 32 - std::countl_zero(dy);
    const int codeBits = std::max(2 * xBits - 1, 2 * yBits);
    DigitPlan plan;
    plan.digits = std::max(1, (codeBits + kMostDigitBits - 1) / kMostDigitBits);
    plan.bits = std::max(1, (codeBits + plan.digits - 1) / plan.digits);
    return plan;
}

// Entries worth a part of their own in the passes of building (each pass is
// a few nanoseconds an entry, against tens of microseconds to start a thread).
constexpr int64_t kLeastEntriesPerPart = 16384;
// Building splits only on pages of this many chains and more (twice the
// figure below): there the index is far larger than the caches and the
// searches read it from memory whoever wrote it. On smaller pages the
// searches that follow on the calling core found it in the other cores'
// caches and lost more time than the parts had gained (measured: up to a
// quarter of ordering on pages of 100,000 and 200,000 figures).
constexpr int64_t kHalfChainsToSplit = 131072;

int32_t DigitOf(uint64_t code, int d, int bits) {
    return static_cast<int32_t>((code >> (d * bits)) & ((uint64_t{1} << bits) - 1));
}

// Part p's run of the entries and its block of counts (kDigits x kBuckets).
struct SortParts {
    int32_t parts;
    int32_t count;
    int32_t* counts;
    DigitPlan plan;

    int32_t Begin(int32_t p) const { return static_cast<int32_t>(PartBegin(count, parts, p)); }
    int32_t* Counts(int32_t p, int d) const {
        return counts + (int64_t{p} * kDigits + d) * kBuckets;
    }
    int32_t Total(int d, int32_t k) const {
        int32_t sum = 0;
        for (int32_t p = 0; p < parts; ++p) sum += Counts(p, d)[k];
        return sum;
    }
    // Each part's counts become where its first entry of each bucket goes:
    // the buckets in order and, within one, the parts in order, which is
    // where a single pass over all the entries would put them.
    void Offsets(int d, int32_t buckets) const {
        int32_t sum = 0;
        for (int32_t k = 0; k < buckets; ++k) {
            for (int32_t p = 0; p < parts; ++p) {
                int32_t* c = Counts(p, d);
                const int32_t here = c[k];
                c[k] = sum;
                sum += here;
            }
        }
    }
};

// Sorts by code, stably, least digit first; a digit that every code shares
// costs no pass. Then, unless every pen is one group, stably by pen. Returns
// the buffer that holds the result. Each part counts and scatters its own run
// (its counts of every digit in `a`'s order are the caller's); a part's
// counts of a digit are taken again, in the order the last pass left, when
// that is not `a`'s and the run is not everything.
Sortable* SortByPlace(Sortable* a, Sortable* b, bool allPens, const SortParts& sp) {
    bool moved = false;
    const int bits = sp.plan.bits;
    const int32_t buckets = int32_t{1} << bits;
    for (int d = 0; d < sp.plan.digits; ++d) {
        bool shared = false;
        for (int32_t k = 0; k < buckets && !shared; ++k) shared = sp.Total(d, k) == sp.count;
        if (shared) continue;
        auto pass = [&](int32_t p) {
            const int32_t lo = sp.Begin(p), hi = sp.Begin(p + 1);
            int32_t* c = sp.Counts(p, d);
            if (moved) {
                for (int32_t k = 0; k < buckets; ++k) c[k] = 0;
                for (int32_t i = lo; i < hi; ++i) ++c[DigitOf(a[i].code, d, bits)];
            }
        };
        if (moved && sp.parts > 1) RunPartsOf(sp.parts, pass);
        sp.Offsets(d, buckets);
        auto scatter = [&](int32_t p) {
            int32_t* c = sp.Counts(p, d);
            for (int32_t i = sp.Begin(p), hi = sp.Begin(p + 1); i < hi; ++i) {
                b[c[DigitOf(a[i].code, d, bits)]++] = a[i];
            }
        };
        RunPartsOf(sp.parts, scatter);
        std::swap(a, b);
        moved = true;
    }
    if (allPens) return a;
    auto countPens = [&](int32_t p) {
        int32_t* c = sp.Counts(p, 0);
        for (int32_t k = 0; k < 256; ++k) c[k] = 0;
        for (int32_t i = sp.Begin(p), hi = sp.Begin(p + 1); i < hi; ++i) ++c[GroupPen(a[i].group)];
    };
    RunPartsOf(sp.parts, countPens);
    for (int32_t k = 0; k < 256; ++k) {
        if (sp.Total(0, k) == sp.count) return a;
    }
    sp.Offsets(0, 256);
    auto scatter = [&](int32_t p) {
        int32_t* c = sp.Counts(p, 0);
        for (int32_t i = sp.Begin(p), hi = sp.Begin(p + 1); i < hi; ++i) {
            b[c[GroupPen(a[i].group)]++] = a[i];
        }
    };
    RunPartsOf(sp.parts, scatter);
    return b;
}

// Where the range [lo, hi) of codes in ascending order splits: at the first
// code with the highest bit in which its first and last codes differ set; in
// the middle when they are all one code.
int32_t SplitOf(const uint64_t* codes, int32_t lo, int32_t hi) {
    const uint64_t differ = codes[lo] ^ codes[hi - 1];
    if (differ == 0) return lo + (hi - lo) / 2;
    const uint64_t bit = uint64_t{1} << (63 - std::countl_zero(differ));
    return static_cast<int32_t>(
        std::partition_point(codes + lo, codes + hi, [bit](uint64_t c) { return (c & bit) == 0; }) -
        codes);
}

// How many nodes the tree over [lo, hi) has: one for a range of more than a
// leaf, and those of its two halves. Each node's split goes to `splits` in
// the order in which the builder makes the nodes (a node, then its first
// child's, then its second's), so that the builder need not search again.
int64_t NodesOver(const uint64_t* codes, int32_t lo, int32_t hi, int32_t*& splits) {
    if (hi - lo <= kLeaf) return 0;
    const int32_t split = SplitOf(codes, lo, hi);
    *splits++ = split;
    const int64_t first = NodesOver(codes, lo, split, splits);
    return 1 + first + NodesOver(codes, split, hi, splits);
}

uint32_t LowBits(int bits) {
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

struct Builder {
    SearchTrees& t;
    const uint64_t* codes;
    const int32_t* splits;  // NodesOver's, taken in turn
    int side;               // which of an entry's slots these trees are
    int32_t next = 0;

    // Child `side` of node `at` gets [lo, hi): a leaf, or a node of its own.
    void Attach(int32_t at, int which, int32_t lo, int32_t hi, bool owned) {
        SearchNode& n = t.nodes[at];
        if (hi - lo <= kLeaf) {
            n.child[which] = ~lo;
            n.live[which] = FullMask(hi - lo);
            SetChild(n, which, LeafSummary(t, lo, n.live[which]));
            for (int32_t s = lo; s < hi; ++s) t.holders[s] = 2 * at + which;
            return;
        }
        const int32_t node = next++;
        n.child[which] = node;
        n.live[which] = 0;
        Fill(node, 2 * at + which, lo, hi, owned);
        SetChild(t.nodes[at], which, NodeSummary(t.nodes[node]));
    }

    void Fill(int32_t node, int32_t up, int32_t lo, int32_t hi, bool owned) {
        t.nodes[node].up = up;
        const uint64_t differ = SetCell(node, lo, hi, owned);
        const int32_t split = *splits++;
        Attach(node, 0, lo, split, differ != 0);
        Attach(node, 1, split, hi, differ != 0);
    }

    // The cell of the common prefix of the codes of [lo, hi); returns the
    // bits in which they differ.
    uint64_t SetCell(int32_t node, int32_t lo, int32_t hi, bool owned) {
        const uint64_t differ = codes[lo] ^ codes[hi - 1];
        SearchNode& n = t.nodes[node];
        n.owned = owned ? 1 : 0;
        // Codes all alike leave a cell of one point.
        n.cellBits = static_cast<uint8_t>(differ == 0 ? 0 : 64 - std::countl_zero(differ));
        return differ;
    }
};

// A tree large enough to be built in parts: its top nodes are laid out on
// the calling thread, each subtree below them by one part, into the node
// numbers and holders that building it whole would give them (the nodes are
// numbered in the order they would be made: a node, then its first child's
// subtree, then its second's). A node's view of its children is taken once
// they are built, so the top nodes are finished last, from the bottom up.
constexpr int32_t kMostTops = 256;
constexpr int32_t kLeafRef = INT32_MIN;  // a child that is a leaf

struct PlannedTop {
    int32_t lo, split, hi;
    bool owned;
    int32_t ref[2];  // per child: kLeafRef, a top (>= 0) or ~subtree
    int32_t node = 0, up = -1;
};
struct PlannedSubtree {
    int32_t lo, hi;
    bool owned;
    int64_t nodes = 0;
    int32_t root = 0, up = -1;
};
struct TreePlan {
    PlannedTop top[kMostTops];
    // A tree has one leaf or subtree more than it has top nodes.
    PlannedSubtree subtree[kMostTops + kMostWorkers];
    int32_t tops = 0, subtrees = 0;

    // The tree over [lo, hi): ranges of up to `limit` slots (or all of them
    // once the top nodes run out) become subtrees.
    int32_t Add(const uint64_t* codes, int32_t lo, int32_t hi, bool owned, int32_t limit) {
        if (hi - lo <= kLeaf) return kLeafRef;
        if (hi - lo <= limit || tops == kMostTops) {
            subtree[subtrees] = PlannedSubtree{lo, hi, owned};
            return ~subtrees++;
        }
        const int32_t me = tops++;
        const int32_t split = SplitOf(codes, lo, hi);
        const bool below = (codes[lo] ^ codes[hi - 1]) != 0;
        top[me] = PlannedTop{lo, split, hi, owned, {kLeafRef, kLeafRef}};
        top[me].ref[0] = Add(codes, lo, split, below, limit);
        top[me].ref[1] = Add(codes, split, hi, below, limit);
        return me;
    }

    void Number(int32_t ref, int32_t up, int32_t& next) {
        if (ref == kLeafRef) return;
        if (ref < 0) {
            PlannedSubtree& st = subtree[~ref];
            st.root = next;
            st.up = up;
            next += static_cast<int32_t>(st.nodes);
            return;
        }
        PlannedTop& tp = top[ref];
        tp.node = next++;
        tp.up = up;
        Number(tp.ref[0], 2 * tp.node, next);
        Number(tp.ref[1], 2 * tp.node + 1, next);
    }

    int32_t NodeOf(int32_t ref) const { return ref < 0 ? subtree[~ref].root : top[ref].node; }
};

// The sorted entries go into the trees of `t` by a stable distribution by
// keyOf (-1 leaving an entry out), and each key's tree is built over them.
// `codes` has room for every entry's code and, after them, for two int32 per
// entry (the nodes' splits; a tree has fewer nodes than slots); `side` says
// which trees these are.
// The pen trees (side 0) take every entry in sorted order, so their slot i is
// sorted entry i: the parent trees (side 1) copy their slots from there in
// order instead of reading the entries again, and tell each pen-tree slot its
// twin as they go.
template <typename KeyOf>
bool BuildTrees(SearchTrees& t, int32_t keys, const Sortable* sorted, int32_t count, int32_t minX,
                int32_t minY, int side, uint64_t* codes, int32_t parts, KeyOf keyOf) {
    SearchIndex& x = Index();
    t.trees = Take<SearchTree>(int64_t{keys} + 1);
    t.keys = keys;
    // The parent trees' distribution runs in parts, each with its own
    // counts of every key (the pen trees' slots follow the sorted order).
    const int32_t keyParts = side == 1 ? parts : 1;
    int32_t* fill = Take<int32_t>(int64_t{keys} * keyParts);
    const auto drop = [&] {
        FreeMemory(fill);
        return false;
    };
    if (t.trees == nullptr || fill == nullptr) return drop();
    const auto partFill = [&](int32_t p) { return fill + int64_t{p} * keys; };
    const auto partBegin = [&](int32_t p) {
        return static_cast<int32_t>(PartBegin(count, keyParts, p));
    };
    auto countKeys = [&](int32_t p) {
        int32_t* f = partFill(p);
        for (int32_t k = 0; k < keys; ++k) f[k] = 0;
        for (int32_t i = partBegin(p), end = partBegin(p + 1); i < end; ++i) {
            const int32_t k = keyOf(sorted[i].group);
            if (k >= 0) ++f[k];
        }
    };
    RunPartsOf(keyParts, countKeys);
    // A key's slots go to the parts in part order, as one pass would give them.
    int32_t slots = 0;
    for (int32_t k = 0; k < keys; ++k) {
        t.trees[k] = SearchTree{slots, -1};
        if (keyParts == 1) {
            const int32_t here = fill[k];
            fill[k] = slots;
            slots += here;
            continue;
        }
        for (int64_t at = k; at < int64_t{keys} * keyParts; at += keys) {
            const int32_t here = fill[at];
            fill[at] = slots;
            slots += here;
        }
    }
    t.trees[keys] = SearchTree{slots, -1};
    t.slotX = Take<int32_t>(int64_t{slots} + kLeaf);
    t.slotY = Take<int32_t>(int64_t{slots} + kLeaf);
    t.slotKey = Take<uint32_t>(int64_t{slots} + kLeaf);
    if (side == 1 && x.entries != nullptr) {
        // The entries are read no more once the pen trees are linked: their
        // block, the size of an outcome for every entry and touched already,
        // becomes the parent trees' outcomes.
        static_assert(sizeof(SearchOutcome) <= sizeof(SearchEntry));
        t.outcomes = reinterpret_cast<SearchOutcome*>(x.entries);
        x.entries = nullptr;
    } else {
        t.outcomes = Take<SearchOutcome>(slots);
    }
    t.holders = Take<int32_t>(slots);
    if (t.slotX == nullptr || t.slotY == nullptr || t.slotKey == nullptr || t.outcomes == nullptr ||
        t.holders == nullptr)
        return drop();
    // The lanes past the last leaf are read, never counted (no live bit names
    // them).
    for (int32_t s = slots; s < slots + kLeaf; ++s) {
        t.slotX[s] = 0;
        t.slotY[s] = 0;
        t.slotKey[s] = kNoKey;
    }
    if (side == 0) {
        // Slot i is sorted entry i when the keys ascend, which the sort by pen
        // makes so; each part fills its run of slots (and takes the first
        // touch of its holders, which the nodes fill in later).
        bool unsorted[kMostWorkers] = {};
        auto fillSlots = [&](int32_t p) {
            const int32_t lo = static_cast<int32_t>(PartBegin(count, parts, p));
            const int32_t hi = static_cast<int32_t>(PartBegin(count, parts, p + 1));
            int32_t before = lo == 0 ? 0 : keyOf(sorted[lo - 1].group);
            // The entries come in place order, scattered by id: asking for
            // them ahead keeps many of their misses in flight.
            constexpr int32_t kAhead = 16;
            for (int32_t i = lo; i < hi; ++i) {
                if (i + kAhead < hi)
                    PrefetchMemory(&x.entries[sorted[i + kAhead].key & 0x7FFFFFFFu]);
                const int32_t k = keyOf(sorted[i].group);
                if (k < before) unsorted[p] = true;
                before = k;
                const int32_t s = i;
                const uint64_t code = sorted[i].code;
                codes[s] = code;
                SearchEntry& entry = x.entries[sorted[i].key & 0x7FFFFFFFu];
                entry.slot = s;
                t.slotX[s] = Offset(minX, Unspread(code));
                t.slotY[s] = Offset(minY, Unspread(code >> 1));
                t.slotKey[s] = sorted[i].key;
                t.outcomes[s] =
                    SearchOutcome{entry.exitX, entry.exitY, entry.parentSub, entry.chain, -1, s};
                t.holders[s] = -1;
            }
        };
        RunPartsOf(parts, fillSlots);
        // Not in sorted order: the parent trees could not copy.
        for (int32_t p = 0; p < parts; ++p) {
            if (unsorted[p]) return drop();
        }
    } else {
        SearchTrees& g = x.byGroup;
        auto distribute = [&](int32_t p) {
            int32_t* const f = partFill(p);
            uint64_t* const toCode = codes;
            int32_t* const toX = t.slotX;
            int32_t* const toY = t.slotY;
            uint32_t* const toKey = t.slotKey;
            SearchOutcome* const to = t.outcomes;
            const int32_t* const fromX = g.slotX;
            const int32_t* const fromY = g.slotY;
            const uint32_t* const fromKey = g.slotKey;
            SearchOutcome* const from = g.outcomes;
            for (int32_t i = partBegin(p), end = partBegin(p + 1); i < end; ++i) {
                const int32_t k = keyOf(sorted[i].group);
                if (k < 0) continue;
                const int32_t s = f[k]++;
                toCode[s] = sorted[i].code;
                toX[s] = fromX[i];
                toY[s] = fromY[i];
                toKey[s] = fromKey[i];
                SearchOutcome o = from[i];
                o.twin = i;
                to[s] = o;
                from[i].twin = s;
            }
        };
        RunPartsOf(keyParts, distribute);
    }
    // The splits of the trees built on this thread go from `splits` on; a
    // part's subtree over [lo, hi) keeps its own from count + lo (it has
    // fewer nodes than slots).
    int32_t* const splits = reinterpret_cast<int32_t*>(codes + count);
    int32_t* splitEnd = splits;
    TreePlan plan;
    int32_t planned[kMostWorkers];  // the keys of the trees built in parts, their roots' refs
    int32_t plannedRoot[kMostWorkers];
    int32_t plannedCount = 0;
    int64_t nodes = 0;
    // Asked once for small trees (which split only when the tests force it):
    // the parent trees can be a hundred thousand.
    const bool smallTreesSplit = parts > 1 && PartsFor(2 * kLeaf, kLeastEntriesPerPart) > 1;
    for (int32_t k = 0; k < keys; ++k) {
        const int32_t lo = t.trees[k].lo;
        const int32_t hi = t.trees[k + 1].lo;
        if (lo == hi) continue;
        const int32_t treeParts =
            parts > 1 && hi - lo > kLeaf && (smallTreesSplit || hi - lo >= kLeastEntriesPerPart)
                ? PartsFor(hi - lo, kLeastEntriesPerPart)
                : 1;
        if (treeParts > 1 && plannedCount < kMostWorkers) {
            const int32_t topsBefore = plan.tops;
            const int32_t limit = std::max(2 * kLeaf, (hi - lo) / (4 * treeParts));
            planned[plannedCount] = k;
            plannedRoot[plannedCount++] = plan.Add(codes, lo, hi, true, limit);
            nodes += 1 + (plan.tops - topsBefore);  // and the subtrees' own, below
        } else {
            nodes += 1 + NodesOver(codes, lo, hi, splitEnd);
        }
    }
    std::atomic<int32_t> taken{0};
    auto countNodes = [&](int32_t) {
        for (int32_t i; (i = taken.fetch_add(1, std::memory_order_relaxed)) < plan.subtrees;) {
            PlannedSubtree& st = plan.subtree[i];
            int32_t* own = splits + count + st.lo;
            st.nodes = NodesOver(codes, st.lo, st.hi, own);
        }
    };
    const int32_t subtreeParts = std::min(parts, plan.subtrees);
    if (plan.subtrees > 0) RunPartsOf(subtreeParts, countNodes);
    for (int32_t i = 0; i < plan.subtrees; ++i) nodes += plan.subtree[i].nodes;
    t.nodeBlock = AllocateIndexMemory(sizeof(SearchNode) * static_cast<size_t>(nodes + 1));
    if (t.nodeBlock == nullptr) return drop();
    const uintptr_t raw = reinterpret_cast<uintptr_t>(t.nodeBlock);
    const uintptr_t line = alignof(SearchNode);
    t.nodes = reinterpret_cast<SearchNode*>((raw + line - 1) & ~(line - 1));
    Builder builder{t, codes, splits, side};
    for (int32_t k = 0, at = 0; k < keys; ++k) {
        const int32_t lo = t.trees[k].lo;
        const int32_t hi = t.trees[k + 1].lo;
        if (lo == hi) continue;
        const int32_t root = builder.next;
        t.trees[k].root = root;
        if (at < plannedCount && planned[at] == k) {
            // Numbered now in the order the nodes would be made, built below.
            plan.Number(plannedRoot[at++], -1, builder.next);
            continue;
        }
        ++builder.next;
        SearchNode& n = t.nodes[root];
        if (hi - lo <= kLeaf) {
            // A root over a single leaf: its other side stays empty.
            n.up = -1;
            SetChild(n, 1, Summary{});
            n.live[1] = 0;
            n.child[1] = ~hi;
            builder.SetCell(root, lo, hi, true);
            builder.Attach(root, 0, lo, hi, true);
        } else {
            builder.Fill(root, -1, lo, hi, true);
        }
    }
    if (plan.subtrees > 0) {
        taken.store(0, std::memory_order_relaxed);
        auto buildSubtrees = [&](int32_t) {
            for (int32_t i; (i = taken.fetch_add(1, std::memory_order_relaxed)) < plan.subtrees;) {
                const PlannedSubtree& st = plan.subtree[i];
                Builder part{t, codes, splits + count + st.lo, side, st.root + 1};
                part.Fill(st.root, st.up, st.lo, st.hi, st.owned);
            }
        };
        RunPartsOf(subtreeParts, buildSubtrees);
    }
    // The top nodes last, each after the nodes below it.
    for (int32_t m = plan.tops - 1; m >= 0; --m) {
        const PlannedTop& top = plan.top[m];
        t.nodes[top.node].up = top.up;
        const uint64_t differ = builder.SetCell(top.node, top.lo, top.hi, top.owned);
        for (int side2 = 0; side2 < 2; ++side2) {
            const int32_t lo = side2 == 0 ? top.lo : top.split;
            const int32_t hi = side2 == 0 ? top.split : top.hi;
            const int32_t ref = top.ref[side2];
            if (ref == kLeafRef) {
                builder.Attach(top.node, side2, lo, hi, differ != 0);
                continue;
            }
            const int32_t child = plan.NodeOf(ref);
            SearchNode& n = t.nodes[top.node];
            n.child[side2] = child;
            n.live[side2] = 0;
            SetChild(n, side2, NodeSummary(t.nodes[child]));
        }
    }
    FreeMemory(fill);
    return true;
}

// Links every pen-tree slot to its chain's next entry there, in id order: the
// entries are read in turn and the chain's next entry is at hand.
void LinkGroupSlots(int32_t parts) {
    SearchIndex& x = Index();
    SearchTrees& t = x.byGroup;
    auto link = [&](int32_t p) {
        const int32_t hi = static_cast<int32_t>(PartBegin(x.entryCount, parts, p + 1));
        for (int32_t id = static_cast<int32_t>(PartBegin(x.entryCount, parts, p)); id < hi; ++id) {
            const SearchEntry& e = x.entries[id];
            if (e.slot < 0) continue;
            t.outcomes[e.slot].sibling = x.entries[e.cycleNext].slot;
        }
    };
    RunPartsOf(parts, link);
}

// Links every parent-tree slot to its chain's next entry there: the twin of
// its twin's sibling (a chain's entries share a parent, so all or none of them
// are in these trees).
void LinkParentSlots(int32_t parts) {
    SearchIndex& x = Index();
    const SearchTrees& g = x.byGroup;
    SearchTrees& t = x.byParent;
    const int32_t count = t.trees == nullptr ? 0 : t.trees[t.keys].lo;
    auto link = [&](int32_t p) {
        const int32_t hi = static_cast<int32_t>(PartBegin(count, parts, p + 1));
        for (int32_t s = static_cast<int32_t>(PartBegin(count, parts, p)); s < hi; ++s) {
            SearchOutcome& o = t.outcomes[s];
            o.sibling = g.outcomes[g.outcomes[o.twin].sibling].twin;
        }
    };
    RunPartsOf(parts, link);
}

// Marks the slot placed and tells its leaf's node; the nodes above hear of it
// only when a child of theirs has emptied, up to the first whose view of its
// child comes out as it was. A view left as it was still holds every unplaced
// entry below it and a key no greater than theirs, which is all a search's
// skipping needs; telling every node of every shrunk box cost more in the
// removals than the tighter bounds saved in the searches. The holder of a
// search's winner is known already; any other is looked up.
void RemoveFromTree(SearchTrees& t, int32_t slot, int32_t knownHolder) {
    if (slot < 0) return;
    const int32_t holder = knownHolder >= 0 ? knownHolder : t.holders[slot];
    SearchNode* n = &t.nodes[holder >> 1];
    int which = holder & 1;
    const int32_t lo = ~n->child[which];
    n->live[which] &= ~(1u << (slot - lo));
    // A slot that gave the leaf none of its box's sides nor its least key
    // leaves the leaf's view, and so every view above, as it was.
    const int32_t goneX = t.slotX[slot], goneY = t.slotY[slot];
    if (n->live[which] != 0 && t.slotKey[slot] != n->minKey[which] && goneX != n->minX[which] &&
        goneX != n->maxX[which] && goneY != n->minY[which] && goneY != n->maxY[which])
        return;
    Summary s = LeafSummary(t, lo, n->live[which]);
    for (;;) {
        if (SameSummary(ChildSummary(*n, which), s)) return;
        SetChild(*n, which, s);
        if (n->up < 0 || s.minKey != kNoKey) return;
        s = NodeSummary(*n);
        which = n->up & 1;
        n = &t.nodes[n->up >> 1];
    }
}

// ---- Searching -------------------------------------------------------------

int64_t Abs64(int64_t v) {
    return v < 0 ? -v : v;
}

// The least cost of any point in a child's box, from r.
template <bool Manhattan>
int64_t LowerBound(const SearchNode& n, int side, int64_t rx, int64_t ry) {
    int64_t dy = 0;
    if (ry < n.minY[side]) dy = n.minY[side] - ry;
    if (ry > n.maxY[side]) dy = ry - n.maxY[side];
    if (Manhattan) {
        int64_t dx = 0;
        if (rx < n.minX[side]) dx = n.minX[side] - rx;
        if (rx > n.maxX[side]) dx = rx - n.maxX[side];
        return dx + dy;
    }
    if (rx < n.minX[side]) return dy + 2 * (n.minX[side] - rx);
    if (rx > n.maxX[side]) return dy + (rx - n.maxX[side] + 1) / 2;
    return dy;
}

template <bool Manhattan>
int64_t PointCost(int64_t x, int64_t y, int64_t rx, int64_t ry) {
    // Without Manhattan, moving right costs double and moving left half, rounded up: 10 to the
    // right costs 20, 10 to the left 5 and 7 to the left 4. A change here must be matched in
    // LowerBound, or subtrees holding the answer may be skipped.
    const int64_t c = Abs64(ry - y);
    const int64_t dx = x - rx;
    if (Manhattan) return Abs64(dx) + c;
    if (dx >= 0) return c + 2 * dx;
    return c + (-dx + 1) / 2;
}

// The placement that follows a search reads the winner's outcome. A leaf
// that improves the best asks for its best's at once: the first leaf is most
// often the winner's, and the rest of the search then overlaps the miss.
void Foresee(const SearchOutcome* outcome) {
    PrefetchMemory(outcome);
}

// ---- A leaf's costs, four lanes at a time ----------------------------------

// Plain 32-bit lanes (SSE2 on x86-64, whatever the target offers elsewhere).
// The arithmetic is unsigned, so that the lanes no live bit names wrap
// harmlessly; a lane is taken as signed only to compare it.
using Lanes = uint32_t __attribute__((vector_size(16)));
using SignedLanes = int32_t __attribute__((vector_size(16)));
constexpr int kLaneGroups = kLeaf / 4;
static_assert(kLeaf % 4 == 0, "a leaf is read in groups of four lanes");

Lanes LoadLanes(const void* p) {
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
Lanes Splat(uint32_t v) {
    return Lanes{v, v, v, v};
}
Lanes Select(Lanes where, Lanes a, Lanes b) {
    return (a & where) | (b & ~where);
}
// All ones where the lane, taken as signed, is below zero.
Lanes Negative(Lanes v) {
    return (Lanes)((SignedLanes)v >> 31);
}
Lanes SignedMin(Lanes a, Lanes b) {
    return Select((Lanes)((SignedLanes)a < (SignedLanes)b), a, b);
}
// The least lane, taken as signed, in every lane.
Lanes SignedLeast(Lanes v) {
    v = SignedMin(v, __builtin_shufflevector(v, v, 2, 3, 0, 1));
    return SignedMin(v, __builtin_shufflevector(v, v, 1, 0, 3, 2));
}

// PointCost of each lane, in offsets from a leaf's least corner.
template <bool Manhattan>
Lanes LaneCosts(Lanes x, Lanes y, Lanes rx, Lanes ry) {
    const Lanes dy = y - ry;
    const Lanes behindY = Negative(dy);
    const Lanes cy = (dy ^ behindY) - behindY;
    const Lanes dx = x - rx;
    const Lanes behind = Negative(dx);
    if (Manhattan) return cy + ((dx ^ behind) - behind);
    return cy + Select(behind, (Splat(1) - dx) >> 1, dx + dx);
}

// A leaf's costs from r split into the least cost of its box and, for each
// lane, what its point costs beyond that, measured from r moved onto the box
// (for the cost that halves behind, onto the box's right side or one past it,
// keeping the parity of the distance moved so that the halving splits
// exactly). The part beyond is at most the box's height plus twice its width
// (plus one): 32-bit lanes hold it whenever that stays below INT32_MAX, which
// leaves INT32_MAX to mark the lanes that are not live.
struct LeafFrame {
    int64_t base;     // the least cost of the box
    uint32_t rx, ry;  // r moved onto the box, in offsets from its least corner
    bool narrow;      // the part beyond fits in a lane
};

template <bool Manhattan>
LeafFrame FrameOf(const SearchNode& n, int side, int64_t rx, int64_t ry) {
    const int64_t x0 = n.minX[side], x1 = n.maxX[side];
    const int64_t y0 = n.minY[side], y1 = n.maxY[side];
    LeafFrame f;
    f.narrow = (y1 - y0) + 2 * (x1 - x0) < INT32_MAX - 2;
    const int64_t my = std::clamp(ry, y0, y1);
    int64_t mx = std::clamp(rx, x0, x1);
    int64_t costX = Abs64(rx - mx);
    if (!Manhattan) {
        if (rx < x0) {
            costX = 2 * (x0 - rx);
        } else if (rx > x1) {
            mx = x1 + ((rx - x1) & 1);
            costX = (rx - mx) / 2;
        }
    }
    f.base = costX + Abs64(ry - my);
    f.rx = static_cast<uint32_t>(mx - x0);
    f.ry = static_cast<uint32_t>(my - y0);
    return f;
}

template <bool Manhattan>
struct Searcher {
    const int32_t* slotX;
    const int32_t* slotY;
    const uint32_t* slotKey;
    const SearchOutcome* outcomes;
    const SearchNode* nodes;
    int64_t originX, originY;
    uint32_t cellX, cellY;
    int64_t rx, ry;
    int64_t cost = kNoCost;
    uint32_t key = kNoKey;
    int32_t slot = -1;
    int32_t holder = -1;

    // A leaf whose box is too wide for its lanes, slot by slot.
    void ScanWide(int32_t lo, uint32_t mask, int32_t from) {
        const int32_t before = slot;
        for (; mask != 0; mask &= mask - 1) {
            const int32_t i = lo + std::countr_zero(mask);
            const int64_t c = PointCost<Manhattan>(slotX[i], slotY[i], rx, ry);
            if (c < cost || (c == cost && slotKey[i] < key)) {
                cost = c;
                key = slotKey[i];
                slot = i;
            }
        }
        if (slot != before) {
            holder = from;
            Foresee(outcomes + slot);
        }
    }

    // Every lane's cost at once, then the least of them, then the least key
    // among the lanes of that cost: no branch per slot. The node's view of a
    // leaf it holds is exact, so every live point lies in its box.
    void ScanLeaf(const SearchNode& n, int side, int32_t from) {
        const int32_t lo = ~n.child[side];
        const uint32_t mask = n.live[side];
        const LeafFrame f = FrameOf<Manhattan>(n, side, rx, ry);
        if (!f.narrow) return ScanWide(lo, mask, from);
        const Lanes x0 = Splat(static_cast<uint32_t>(n.minX[side]));
        const Lanes y0 = Splat(static_cast<uint32_t>(n.minY[side]));
        const Lanes lrx = Splat(f.rx), lry = Splat(f.ry);
        const Lanes none = Splat(INT32_MAX);
        const Lanes live = Splat(mask);
        Lanes costs[kLaneGroups];
        Lanes least = none;
#pragma GCC unroll 8
        for (int g = 0; g < kLaneGroups; ++g) {
            const uint32_t b = 1u << (4 * g);
            const Lanes bits = {b, b << 1, b << 2, b << 3};
            const Lanes x = LoadLanes(slotX + lo + 4 * g) - x0;
            const Lanes y = LoadLanes(slotY + lo + 4 * g) - y0;
            costs[g] = Select((Lanes)((live & bits) != Splat(0)),
                              LaneCosts<Manhattan>(x, y, lrx, lry), none);
            least = SignedMin(least, costs[g]);
        }
        least = SignedLeast(least);
        const uint32_t beyond = least[0];
        if (beyond == INT32_MAX) return;
        const int64_t c = f.base + beyond;
        if (c > cost) return;
        // Keys with their top bit flipped compare as signed.
        const Lanes flip = Splat(0x80000000u);
        Lanes keys = none;
#pragma GCC unroll 8
        for (int g = 0; g < kLaneGroups; ++g) {
            const Lanes at = (Lanes)(costs[g] == least);
            keys = SignedMin(keys, Select(at, LoadLanes(slotKey + lo + 4 * g) ^ flip, none));
        }
        const uint32_t k = SignedLeast(keys)[0] ^ 0x80000000u;
        if (c == cost && k >= key) return;
        // Keys are distinct entries', so one live lane holds k.
        uint32_t m = mask;
        while (slotKey[lo + std::countr_zero(m)] != k) m &= m - 1;
        cost = c;
        key = k;
        slot = lo + std::countr_zero(m);
        holder = from;
        Foresee(outcomes + slot);
    }

    // A child can still win when some point of it may cost less than the
    // best, or cost the same with a better tie key.
    bool CanWin(int64_t bound, uint32_t minKey) const {
        return minKey != kNoKey && (bound < cost || (bound == cost && minKey < key));
    }

    // The child of lesser bound first (of lesser key among equal bounds); the
    // other is checked again against what that one found.
    void Visit(int32_t at) {
        const SearchNode& n = nodes[at];
        const int64_t b0 = LowerBound<Manhattan>(n, 0, rx, ry);
        const int64_t b1 = LowerBound<Manhattan>(n, 1, rx, ry);
        const int first = b1 < b0 || (b1 == b0 && n.minKey[1] < n.minKey[0]) ? 1 : 0;
        for (int i = 0; i < 2; ++i) {
            const int side = first ^ i;
            if (!CanWin(side == 0 ? b0 : b1, n.minKey[side])) continue;
            const int32_t child = n.child[side];
            if (child < 0) {
                ScanLeaf(n, side, 2 * at + side);
            } else {
                Visit(child);
            }
        }
    }

    void Consider(int32_t at, int side) {
        const SearchNode& n = nodes[at];
        if (!CanWin(LowerBound<Manhattan>(n, side, rx, ry), n.minKey[side])) return;
        const int32_t child = n.child[side];
        if (child < 0) {
            ScanLeaf(n, side, 2 * at + side);
        } else {
            Visit(child);
        }
    }

    // The least cost, from r, of any point outside the cell.
    // The cell is the one of the node's that holds the last exit (cellX,
    // cellY, in offsets), which lies in every cell above its leaf; x
    // has the even places of a code's free bits, y the odd ones.
    int64_t OutsideBound(const SearchNode& n) const {
        const int xBits = (n.cellBits + 1) / 2;
        const int yBits = n.cellBits / 2;
        const int64_t x0 = originX + (cellX & ~LowBits(xBits));
        const int64_t x1 = x0 + (int64_t{1} << xBits) - 1;
        const int64_t y0 = originY + (cellY & ~LowBits(yBits));
        const int64_t y1 = y0 + (int64_t{1} << yBits) - 1;
        if (rx < x0 || rx > x1 || ry < y0 || ry > y1) return 0;
        const int64_t y = std::min(ry - y0 + 1, y1 - ry + 1);
        if (Manhattan) return std::min(y, std::min(rx - x0 + 1, x1 - rx + 1));
        return std::min(y, std::min((rx - x0 + 2) / 2, 2 * (x1 - rx + 1)));
    }

    // From a leaf outwards: the leaf, its sibling, and at each node above
    // the other child, until a node owns its cell and nothing outside the
    // cell can cost as little as the best (an equal cost could still win a
    // tie), or the root is done.
    void FromLeaf(int32_t from) {
        int32_t at = from >> 1;
        int side = from & 1;
        Consider(at, side);
        for (;;) {
            Consider(at, side ^ 1);
            const int32_t up = nodes[at].up;
            if (up < 0) return;
            if (nodes[at].owned != 0 && OutsideBound(nodes[at]) > cost) return;
            side = up & 1;
            at = up >> 1;
        }
    }
};

// The winner of the tree of `key`; chain -1 when it holds nothing unplaced.
template <bool Manhattan>
void SearchOneTree(SearchTrees& t, int32_t key, int64_t rx, int64_t ry, SearchHit& hit) {
    if (t.trees == nullptr || key < 0 || key >= t.keys) return;
    const int32_t root = t.trees[key].root;
    if (root < 0) return;
    const SearchIndex& x = Index();
    Searcher<Manhattan> s{t.slotX, t.slotY, t.slotKey, t.outcomes, t.nodes, x.minX,
                          x.minY,  t.lastX, t.lastY,   rx,         ry};
    if (t.lastKey == key && t.lastHolder >= 0) {
        s.FromLeaf(t.lastHolder);
    } else {
        s.Visit(root);
    }
    if (s.slot < 0) return;
    const int32_t ex = t.slotX[s.slot], ey = t.slotY[s.slot];
    const SearchOutcome& o = t.outcomes[s.slot];
    const uint32_t kind = o.parentSub & kOutcomeKindMask;
    // The next search starts where this one leaves the reference point: at
    // the winner's leaf for a ring, at its other end's for an open chain.
    t.lastKey = key;
    const bool open = kind != kOutcomeRing && o.sibling != s.slot;
    t.lastHolder = open ? t.holders[o.sibling] : s.holder;
    t.lastX = static_cast<uint32_t>(open ? o.exitX : ex) - static_cast<uint32_t>(x.minX);
    t.lastY = static_cast<uint32_t>(open ? o.exitY : ey) - static_cast<uint32_t>(x.minY);
    hit.chain = o.chain;
    hit.ring = kind == kOutcomeRing;
    hit.sub = kind == kOutcomeEnd ? 1 : 0;
    hit.segment = hit.ring ? o.exitX : 0;
    hit.point = PackPoint(ex, ey);
    hit.exit = hit.ring ? hit.point : PackPoint(o.exitX, o.exitY);
    hit.cost = s.cost;
    hit.ringPolyline = (s.key >> 31) == 0;
    hit.parent = static_cast<int32_t>(o.parentSub & kParentMask);
    hit.hasInner = (o.parentSub & kOutcomeHasInner) != 0;
    hit.slot = s.slot;
    hit.holder = s.holder;
}

}  // namespace

bool BuildSearchIndex(bool allPens) {
    FreeSearchIndex();
    SearchIndex& x = Index();
    const PathStore& store = state.store;
    const int32_t n = store.chainCount;
    // The entries a chain makes, from its record alone (a ring's segment
    // count is kept by joining); should a ring hold more, the index gives
    // way to the scan. The parts split the chains; each makes its entries
    // from where the room of the chains before it ends.
    const bool splitPage = PartsFor(n, kHalfChainsToSplit) > 1;
    int32_t chainParts = splitPage ? PartsFor(n, kLeastEntriesPerPart) : 1;
    int32_t chainBegin[kMostWorkers + 1];
    int64_t roomBegin[kMostWorkers + 1];
    auto roomOf = [&](int32_t p) {
        int64_t here = 0;
        for (int32_t pos = chainBegin[p]; pos < chainBegin[p + 1]; ++pos) {
            const Chain& c = store.chains[pos];
            here += c.last != 0 ? 2 : std::max(c.segments, 1);
        }
        roomBegin[p + 1] = here;
    };
    const auto split = [&] {
        for (int32_t p = 0; p <= chainParts; ++p) {
            chainBegin[p] = static_cast<int32_t>(PartBegin(n, chainParts, p));
        }
        RunPartsOf(chainParts, roomOf);
        roomBegin[0] = 0;
        for (int32_t p = 0; p < chainParts; ++p) roomBegin[p + 1] += roomBegin[p];
    };
    split();
    const int64_t room = roomBegin[chainParts];
    if (room > INT32_MAX / 2) return false;
    const int32_t entryParts = splitPage ? PartsFor(room, kLeastEntriesPerPart) : 1;
    // The sort's buffers have room for every entry a chain can make: the
    // entries' points and keys go straight into the first.
    x.innerLeft = Take<int32_t>(int64_t{n} + 1);
    x.entries = Take<SearchEntry>(room);
    Sortable* a = Take<Sortable>(room);
    Sortable* b = Take<Sortable>(room);
    int32_t* counts = Take<int32_t>(int64_t{entryParts} * kDigits * kBuckets);
    const auto drop = [&] {
        FreeMemory(a);
        FreeMemory(b);
        FreeMemory(counts);
        FreeSearchIndex();
        return false;
    };
    if (x.innerLeft == nullptr || x.entries == nullptr || a == nullptr || b == nullptr ||
        counts == nullptr)
        return drop();
    EntryMaker makers[kMostWorkers];
    bool anyParents[kMostWorkers];
    // A chain counts itself into its parent's inner chains from whichever
    // part holds it, atomically when there are several.
    auto make = [&](int32_t p) {
        // Kept on the part's own stack while it runs: the parts' records
        // share cache lines.
        EntryMaker maker{a, static_cast<int32_t>(roomBegin[p + 1]),
                         static_cast<int32_t>(roomBegin[p])};
        bool anyParent = false;
        for (int32_t pos = chainBegin[p]; pos < chainBegin[p + 1]; ++pos) {
            PrefetchChainsAhead(pos);
            if (!maker.ChainEntries(pos)) {
                maker.room = -1;
                break;
            }
            const int32_t parent = ChainParent(store.chains[pos]);
            if (parent >= 1 && parent <= n) {
                if (chainParts == 1) {
                    ++x.innerLeft[parent - 1];
                } else {
                    std::atomic_ref<int32_t>(x.innerLeft[parent - 1])
                        .fetch_add(1, std::memory_order_relaxed);
                }
                anyParent = true;
            }
        }
        makers[p] = maker;
        anyParents[p] = anyParent;
    };
    for (int32_t pos = 0; pos <= n; ++pos) x.innerLeft[pos] = 0;
    RunPartsOf(chainParts, make);
    // A part whose chains made more than their room: all of them together
    // may still fit, as they do for a single pass.
    bool overflow = false;
    for (int32_t p = 0; p < chainParts; ++p) overflow = overflow || makers[p].room < 0;
    if (overflow && chainParts > 1) {
        chainParts = 1;
        split();
        for (int32_t pos = 0; pos <= n; ++pos) x.innerLeft[pos] = 0;
        make(0);
    }
    if (makers[0].room < 0) return drop();
    // The parts' entries close up when some made fewer than their room; the
    // ids they gave (in their tie keys and cycles) move down with them.
    int32_t count = makers[0].count;
    bool anyParent = anyParents[0];
    int32_t minX = makers[0].minX, minY = makers[0].minY;
    int32_t maxX = makers[0].maxX, maxY = makers[0].maxY;
    for (int32_t p = 1; p < chainParts; ++p) {
        const EntryMaker& m = makers[p];
        const int32_t from = static_cast<int32_t>(roomBegin[p]);
        const int32_t made = m.count - from;
        if (from != count) {
            const int32_t by = from - count;
            for (int32_t id = from; id < m.count; ++id) {
                SearchEntry e = x.entries[id];
                e.cycleNext -= by;
                x.entries[id - by] = e;
                Sortable o = a[id];
                o.key -= static_cast<uint32_t>(by);
                a[id - by] = o;
            }
        }
        count += made;
        anyParent = anyParent || anyParents[p];
        minX = std::min(minX, m.minX);
        minY = std::min(minY, m.minY);
        maxX = std::max(maxX, m.maxX);
        maxY = std::max(maxY, m.maxY);
    }
    x.entryCount = count;
    const int32_t parts = std::min(entryParts, PartsFor(count, kLeastEntriesPerPart));
    const SortParts sp{parts, count, counts,
                       PlanDigits(static_cast<uint32_t>(maxX) - static_cast<uint32_t>(minX),
                                  static_cast<uint32_t>(maxY) - static_cast<uint32_t>(minY))};
    const int digits = sp.plan.digits;
    const int digitBits = sp.plan.bits;
    // Each part codes its run of entries and counts the digits of their codes.
    auto code = [&](int32_t p) {
        // In locals: the counts' stores could otherwise alias what the
        // loops read through the captures.
        int32_t* const c = sp.Counts(p, 0);
        const int shown = digits, width = digitBits;
        const uint64_t mask = (uint64_t{1} << width) - 1;
        SearchEntry* const entries = x.entries;
        const int32_t* const inner = x.innerLeft;
        Sortable* const sortables = a;
        const uint32_t originX = static_cast<uint32_t>(minX);
        const uint32_t originY = static_cast<uint32_t>(minY);
        const int32_t lo = sp.Begin(p), hi = sp.Begin(p + 1);
        for (int d = 0; d < shown; ++d) {
            for (int32_t k = 0; k <= static_cast<int32_t>(mask); ++k) c[d * kBuckets + k] = 0;
        }
        for (int32_t id = lo; id < hi; ++id) {
            SearchEntry& e = entries[id];
            if (inner[e.chain] > 0) e.parentSub |= kOutcomeHasInner;
            const uint64_t bits = sortables[id].code;
            const uint32_t dx = static_cast<uint32_t>(BitsX(bits)) - originX;
            const uint32_t dy = static_cast<uint32_t>(BitsY(bits)) - originY;
            sortables[id].code = Spread(dx) | Spread(dy) << 1;
        }
        for (int32_t id = lo; id < hi; ++id) {
            const uint64_t z = sortables[id].code;
            for (int d = 0; d < shown; ++d) ++c[d * kBuckets + ((z >> (d * width)) & mask)];
        }
    };
    RunPartsOf(parts, code);
    const Sortable* sorted = SortByPlace(a, b, allPens, sp);
    // The sort's other buffer is spare now: it holds each tree set's codes,
    // and after them its nodes' splits (it has 16 bytes for every entry).
    uint64_t* codes = reinterpret_cast<uint64_t*>(sorted == a ? b : a);
    const bool grouped = BuildTrees(
        x.byGroup, allPens ? 1 : 256, sorted, count, minX, minY, 0, codes, parts,
        [allPens](uint32_t group) { return allPens ? 0 : static_cast<int32_t>(GroupPen(group)); });
    if (grouped) LinkGroupSlots(parts);
    // Without a parent anywhere no search is ever filtered: the parent trees
    // stay empty, and so does every slot's twin.
    const bool nested =
        grouped && (!anyParent || BuildTrees(x.byParent, n + 1, sorted, count, minX, minY, 1, codes,
                                             parts, [n](uint32_t group) {
                                                 const int32_t parent =
                                                     static_cast<int32_t>(GroupParent(group));
                                                 return parent >= 1 && parent <= n ? parent : -1;
                                             }));
    if (!nested) return drop();
    FreeMemory(a);
    FreeMemory(b);
    FreeMemory(counts);
    LinkParentSlots(parts);
    FreeMemory(x.entries);
    x.entries = nullptr;
    x.allPens = allPens;
    x.minX = minX;
    x.minY = minY;
    x.active = true;
    return true;
}

void FreeSearchIndex() {
    SearchIndex& x = Index();
    FreeMemory(x.entries);
    FreeMemory(x.innerLeft);
    FreeTrees(x.byGroup);
    FreeTrees(x.byParent);
    x = SearchIndex{};
}

// Every entry of the winner's chain leaves both trees: its slots in the
// winner's trees form a cycle from the winner's slot, and each names its twin.
void RemoveFromSearch(const SearchHit& hit) {
    SearchIndex& x = Index();
    if (hit.chain < 0 || hit.slot < 0) return;
    const int32_t n = state.store.chainCount;
    if (hit.parent >= 1 && hit.parent <= n) --x.innerLeft[hit.parent - 1];
    SearchTrees& t = hit.byParent ? x.byParent : x.byGroup;
    SearchTrees& other = hit.byParent ? x.byGroup : x.byParent;
    int32_t s = hit.slot;
    for (int32_t steps = 0; steps < t.trees[t.keys].lo; ++steps) {
        const SearchOutcome& o = t.outcomes[s];
        RemoveFromTree(t, s, s == hit.slot ? hit.holder : -1);
        RemoveFromTree(other, o.twin, -1);
        s = o.sibling;
        if (s == hit.slot) break;
    }
}

SearchHit FindNearestEntry(bool manhattan, int32_t groupKey, int32_t filter) {
    SearchIndex& x = Index();
    SearchTrees& t = filter == 0 ? x.byGroup : x.byParent;
    const int32_t key = filter == 0 ? groupKey : filter;
    const PackedPoint r = state.store.refPoint;
    SearchHit hit;
    hit.byParent = filter != 0;
    if (manhattan) {
        SearchOneTree<true>(t, key, PointX(r), PointY(r), hit);
    } else {
        SearchOneTree<false>(t, key, PointX(r), PointY(r), hit);
    }
    return hit;
}

// How many chains directly inside this one have not been removed yet; RemoveFromSearch lowers it
// as each goes.
int32_t UnplacedInnerCount(int32_t position) {
    return Index().innerLeft[position];
}
