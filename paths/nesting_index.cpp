#include "paths/nesting_index.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/memory.h"
#include "paths/path_store.h"

namespace {

constexpr int kKeys = 5;
constexpr int32_t kPens = 256;  // the pen field of the group word has 8 bits
// Small leaves: a leaf's keys are tested one by one, a node's ranges once.
constexpr int32_t kLeafKeys = 8;
// Below this many enclosers a comparison sort is cheap; above it the bitmap
// is used whenever its words number at most this many per encloser.
constexpr int32_t kBitmapMinEnclosers = 32;
constexpr int64_t kBitmapWordsPerEncloser = 8;

// One chain as a point of the tree. Each key of an encloser of A is at most
// the same key of A moved by the slack (see Limits), so the keys of maxX, maxY
// and the size are negated.
struct NestKey {
    int64_t key[kKeys];
    int32_t position;
};

// The keys begin..end-1 in tree order, with the range of each key over them.
// The left child is the next node; `right` is -1 for a leaf.
struct NestNode {
    int64_t low[kKeys];
    int64_t high[kKeys];
    int32_t begin;
    int32_t end;
    int32_t right;
};

// Chain boxes by position, compact, for the fold.
struct PlainBox {
    int32_t minX, minY, maxX, maxY;
};

static_assert(alignof(NestNode) >= alignof(NestKey) && sizeof(NestNode) % alignof(NestKey) == 0);
static_assert(sizeof(NestKey) % alignof(PlainBox) == 0 &&
              sizeof(PlainBox) % alignof(uint64_t) == 0);

struct NestIndex {
    NestNode* nodes;
    NestKey* keys;      // grouped by pen, each pen's group in tree order
    PlainBox* boxes;    // by chain position
    int32_t* order;     // the positions of keys, in the same order, for reporting
    int32_t* found;     // the enclosers of one chain, as found
    uint64_t* bitmap;   // one bit per chain position, all clear between queries
    int32_t nodeCount;  // nodes built so far
    int32_t foundCount;
};

void FillKey(NestKey& k, const Chain& c, int32_t position) {
    NestBox b = BoxOf(c);
    k.key[0] = b.minX;
    k.key[1] = b.minY;
    k.key[2] = -b.maxX;
    k.key[3] = -b.maxY;
    k.key[4] = -BoxSize(b);
    k.position = position;
}

// The largest key an encloser of the chain with key `k` may have, per key:
// the slack loosens the four sides and the size condition asks for 30 more.
void Limits(const NestKey& k, int64_t* limit) {
    for (int d = 0; d < 4; ++d) limit[d] = k.key[d] + kNestSlack;
    limit[4] = k.key[4] - kNestSlack;
}

// Nodes a tree over `count` keys can take; the build stops early only on
// equal keys, so it never takes more.
int64_t NodeBound(int64_t count) {
    if (count <= kLeafKeys) return 1;
    return 1 + NodeBound(count / 2) + NodeBound(count - count / 2);
}

int32_t Build(NestIndex& x, int32_t begin, int32_t end) {
    int32_t index = x.nodeCount++;
    NestNode& node = x.nodes[index];
    node.begin = begin;
    node.end = end;
    node.right = -1;
    for (int d = 0; d < kKeys; ++d) node.low[d] = node.high[d] = x.keys[begin].key[d];
    for (int32_t i = begin + 1; i < end; ++i) {
        for (int d = 0; d < kKeys; ++d) {
            node.low[d] = std::min(node.low[d], x.keys[i].key[d]);
            node.high[d] = std::max(node.high[d], x.keys[i].key[d]);
        }
    }
    if (end - begin <= kLeafKeys) return index;
    // Split the widest key: separate figures split by place, nested ones by
    // place and size alike. The spreads stay below 2^35, keys being int32
    // coordinates and sums of two int32 differences.
    int split = 0;
    for (int d = 1; d < kKeys; ++d) {
        if (node.high[d] - node.low[d] > node.high[split] - node.low[split]) split = d;
    }
    // Equal keys: every query takes all of them or none, without a look at
    // one of them.
    if (node.high[split] == node.low[split]) return index;
    int32_t middle = begin + (end - begin) / 2;
    std::nth_element(
        x.keys + begin, x.keys + middle, x.keys + end,
        [split](const NestKey& a, const NestKey& b) { return a.key[split] < b.key[split]; });
    Build(x, begin, middle);
    int32_t right = Build(x, middle, end);
    x.nodes[index].right = right;
    return index;
}

void Collect(NestIndex& x, int32_t index, const int64_t* limit) {
    const NestNode& node = x.nodes[index];
    bool all = true;
    for (int d = 0; d < kKeys; ++d) {
        if (node.low[d] > limit[d]) return;
        if (node.high[d] > limit[d]) all = false;
    }
    if (all) {
        int32_t count = node.end - node.begin;
        std::memcpy(x.found + x.foundCount, x.order + node.begin, sizeof(int32_t) * count);
        x.foundCount += count;
        return;
    }
    if (node.right < 0) {
        for (int32_t i = node.begin; i < node.end; ++i) {
            const NestKey& k = x.keys[i];
            bool in = true;
            for (int d = 0; d < kKeys; ++d) in = in && k.key[d] <= limit[d];
            if (in) x.found[x.foundCount++] = k.position;
        }
        return;
    }
    Collect(x, index + 1, limit);
    Collect(x, node.right, limit);
}

NestBox BoxAt(const NestIndex& x, int32_t position) {
    const PlainBox& b = x.boxes[position];
    return {b.minX, b.minY, b.maxX, b.maxY};
}

// The fold of the scan over the enclosers in array order: the first is the
// best, each later one replaces it when Replaces says so. The best's box is
// kept at hand, so that a run of replacements does not wait on reloading it.
int32_t FoldInArrayOrder(NestIndex& x, int32_t chainCount) {
    int32_t count = x.foundCount;
    int32_t* found = x.found;
    int32_t best = -1;
    NestBox bestBox{};
    int64_t words = (static_cast<int64_t>(chainCount) + 63) / 64;
    if (count < kBitmapMinEnclosers || words > kBitmapWordsPerEncloser * count) {
        std::sort(found, found + count);
        best = found[0];
        bestBox = BoxAt(x, best);
        for (int32_t i = 1; i < count; ++i) {
            NestBox b = BoxAt(x, found[i]);
            if (Replaces(b, bestBox)) {
                best = found[i];
                bestBox = b;
            }
        }
        return best;
    }
    // Enclosers come out of the tree in runs of near positions: gather a
    // run's bits before storing them.
    int64_t word = found[0] >> 6;
    uint64_t bits = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (found[i] >> 6 != word) {
            x.bitmap[word] |= bits;
            word = found[i] >> 6;
            bits = 0;
        }
        bits |= uint64_t{1} << (found[i] & 63);
    }
    x.bitmap[word] |= bits;
    for (int64_t w = 0; w < words; ++w) {
        bits = x.bitmap[w];
        x.bitmap[w] = 0;
        while (bits != 0) {
            int32_t position = static_cast<int32_t>(w * 64 + std::countr_zero(bits));
            bits &= bits - 1;
            NestBox b = BoxAt(x, position);
            if (best < 0 || Replaces(b, bestBox)) {
                best = position;
                bestBox = b;
            }
        }
    }
    return best;
}

}  // namespace

bool FindParentsByIndex() {
    PathStore& store = state.store;
    int32_t n = store.chainCount;
    if (n <= 0) return true;

    int32_t groupStart[kPens + 1] = {};
    for (int32_t i = 0; i < n; ++i) ++groupStart[ChainPen(store.chains[i]) + 1];
    for (int32_t p = 0; p < kPens; ++p) groupStart[p + 1] += groupStart[p];
    int64_t nodeBound = 0;
    for (int32_t p = 0; p < kPens; ++p) {
        int64_t count = groupStart[p + 1] - groupStart[p];
        if (count > 0) nodeBound += NodeBound(count);
    }

    // The parts go from the widest alignment down, so each stays aligned.
    uint64_t nodeBytes = sizeof(NestNode) * static_cast<uint64_t>(nodeBound);
    uint64_t keyBytes = sizeof(NestKey) * static_cast<uint64_t>(n);
    uint64_t boxBytes = sizeof(PlainBox) * static_cast<uint64_t>(n);
    uint64_t bitmapBytes = sizeof(uint64_t) * ((static_cast<uint64_t>(n) + 63) / 64);
    uint64_t positionBytes = sizeof(int32_t) * static_cast<uint64_t>(n);
    uint64_t total = nodeBytes + keyBytes + boxBytes + bitmapBytes + 2 * positionBytes;
    if (total > SIZE_MAX) return false;
    unsigned char* block = static_cast<unsigned char*>(AllocateIndexMemory(size_t(total)));
    if (block == nullptr) return false;

    NestIndex x{};
    unsigned char* part = block;
    x.nodes = reinterpret_cast<NestNode*>(part);
    x.keys = reinterpret_cast<NestKey*>(part += nodeBytes);
    x.boxes = reinterpret_cast<PlainBox*>(part += keyBytes);
    x.bitmap = reinterpret_cast<uint64_t*>(part += boxBytes);
    x.order = reinterpret_cast<int32_t*>(part += bitmapBytes);
    x.found = reinterpret_cast<int32_t*>(part += positionBytes);
    std::memset(x.bitmap, 0, size_t(bitmapBytes));

    int32_t next[kPens];
    std::memcpy(next, groupStart, sizeof(next));
    for (int32_t i = 0; i < n; ++i) {
        const Chain& c = store.chains[i];
        FillKey(x.keys[next[ChainPen(c)]++], c, i);
        x.boxes[i] = {PointX(c.start), PointY(c.start), PointX(c.end), PointY(c.end)};
    }
    int32_t root[kPens];
    for (int32_t p = 0; p < kPens; ++p) {
        root[p] =
            groupStart[p + 1] > groupStart[p] ? Build(x, groupStart[p], groupStart[p + 1]) : -1;
    }
    for (int32_t i = 0; i < n; ++i) x.order[i] = x.keys[i].position;

    // Taking the chains in tree order lets consecutive queries walk the same
    // nodes.
    for (int32_t p = 0; p < kPens; ++p) {
        for (int32_t i = groupStart[p]; i < groupStart[p + 1]; ++i) {
            int64_t limit[kKeys];
            Limits(x.keys[i], limit);
            x.foundCount = 0;
            Collect(x, root[p], limit);
            Chain& a = store.chains[x.keys[i].position];
            a.group &= ~kParentMask;
            if (x.foundCount > 0) {
                int32_t best = FoldInArrayOrder(x, n);
                a.group |= static_cast<uint32_t>(best + 1) & kParentMask;
            }
        }
    }
    FreeMemory(block);
    return true;
}
