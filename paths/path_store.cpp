#include "paths/path_store.h"

#include <cassert>

#include "common/memory.h"
#include "common/result_codes.h"
#include "common/saturate.h"
#include "paths/chain_joining.h"
#include "paths/end_index.h"
#include "paths/end_rows.h"

namespace {

constexpr int32_t kInitialSegments = 16384;
constexpr int32_t kInitialChains = 8096;
// The largest segment is a Polyline filling a whole point block: 16384 words,
// each handed out as two values.
constexpr int32_t kScratchValues = 2 * kBlockWords;
// Compaction that leaves this many free chain slots or fewer also grows the
// array, so that a page of many live chains does not compact at every chain.
constexpr int32_t kCompactionSlack = 253;
constexpr int32_t kNoCoordinate = -99999;  // segEnd before anything was drawn

// Pens stay within the 16 entries of the pen table; anything else would be a
// fault upstream, and still gets a defined field and word.
uint32_t PenField(int32_t pen) {
    return (pen >= 0 && pen < kPenCount) ? uint32_t(pen) : 0u;
}

void FreeAll(PathStore& s) {
    FreeEndIndex();
    FreeEndRows();
    FreeMemory(s.segments);
    FreeMemory(s.chains);
    for (int32_t i = 0; i < s.blockCount; ++i) FreeMemory(s.blocks[i]);
    FreeMemory(s.outputScratch);
}

}  // namespace

int32_t InitPathStore(int32_t samePoint10, int32_t sameBlock10) {
    if (state.store.created) ReleasePathStore();
    PathStore& s = state.store;
    s = PathStore{};
    s.pointTolerance = SaturateToInt32(int64_t{samePoint10} + 1);
    s.tolerance = s.pointTolerance;
    s.blockTolerance = SaturateToInt32(int64_t{sameBlock10} + 1);
    s.orderTolerance = kOrderTolerance;

    auto* segments = static_cast<Segment*>(AllocateMemory(sizeof(Segment) * kInitialSegments));
    auto* chains = static_cast<Chain*>(AllocateMemory(sizeof(Chain) * kInitialChains));
    auto* block = static_cast<PackedPoint*>(AllocateMemory(sizeof(PackedPoint) * kBlockWords));
    auto* scratch = static_cast<int32_t*>(AllocateMemory(sizeof(int32_t) * kScratchValues));
    if (segments == nullptr || chains == nullptr || block == nullptr || scratch == nullptr) {
        FreeMemory(segments);
        FreeMemory(chains);
        FreeMemory(block);
        FreeMemory(scratch);
        return kNoMemory;
    }
    s.segments = segments;
    s.segmentCapacity = kInitialSegments;
    s.chains = chains;
    s.chainCapacity = kInitialChains;
    s.blocks[0] = block;
    s.blockCount = 1;
    s.cursor = block;
    s.room = kBlockWords;
    s.outputScratch = scratch;
    s.outputScratchValues = kScratchValues;
    s.segEnd = PackPoint(kNoCoordinate, kNoCoordinate);
    s.segPen = -1;
    s.penState = PenState::Up;
    s.deferredValid = false;
    s.startFromDeferred = false;
    s.created = true;
    return kStoreOk;
}

void ReleasePathStore() {
    FreeAll(state.store);
    state.store = PathStore{};
}

int32_t GrowSegments() {
    PathStore& s = state.store;
    int64_t capacity = int64_t{s.segmentCapacity} * 2;
    if (capacity > INT32_MAX / int64_t{sizeof(Segment)}) return kNoMemory;
    auto* grown =
        static_cast<Segment*>(GrowMemory(s.segments, sizeof(Segment) * size_t(s.segmentCapacity),
                                         sizeof(Segment) * size_t(capacity)));
    if (grown == nullptr) return kNoMemory;
    s.segments = grown;
    s.segmentCapacity = static_cast<int32_t>(capacity);
    return kStoreOk;
}

int32_t NewChain(int32_t pen) {
    PathStore& s = state.store;
    assert(s.openSegment != 0);
    if (s.chainCount == s.chainCapacity) {
        int32_t kept = 0;
        for (int32_t i = 0; i < s.chainCount; ++i) {
            if (s.chains[i].first == 0) {
                RemoveChainEnds(i);  // normally gone already, when it was absorbed
                continue;
            }
            if (kept != i) s.chains[kept] = s.chains[i];
            ++kept;
        }
        for (int32_t i = kept; i < s.chainCount; ++i) s.chains[i] = Chain{};
        s.chainCount = kept;
        RenumberEndIndex();
        if (s.chainCapacity - s.chainCount <= kCompactionSlack) {
            int64_t capacity = int64_t{s.chainCapacity} * 2;
            if (capacity > INT32_MAX / int64_t{sizeof(Chain)}) return kChainArrayFull;
            auto* grown =
                static_cast<Chain*>(GrowMemory(s.chains, sizeof(Chain) * size_t(s.chainCapacity),
                                               sizeof(Chain) * size_t(capacity)));
            if (grown == nullptr) return kChainArrayFull;
            s.chains = grown;
            s.chainCapacity = static_cast<int32_t>(capacity);
        }
    }
    // The page's first chain brings the end index; when its memory cannot be
    // had the page is joined by the scans alone.
    if (s.chainCount == 0 && !s.ends.active) BuildEndIndex();
    Chain& c = s.chains[s.chainCount];
    c = Chain{};
    c.serial = s.nextSerial++;
    c.segments = 1;
    c.start = s.segStart;
    c.end = s.segEnd;
    c.first = s.openSegment;
    c.last = s.openSegment;
    c.group = MakeGroupWord(PenField(pen), 0);
    c.windowWord = SegmentAt(s.openSegment).windowWord;
    ++s.chainCount;
    EnterNewChain(s.chainCount - 1);
    return kStoreOk;
}

int32_t BeginSegment(int32_t pen, SegmentKind kind) {
    assert((pen >= 0 && pen < kPenCount) || (kind == SegmentKind::Empty && pen == -1));
    PathStore& s = state.store;
    if (s.openSegment != 0) {
        if (SegmentWordCount(SegmentAt(s.openSegment)) == 0) return kStoreOk;
        int32_t closed = AttachSegment();
        if (closed < 0) return closed;
        // From here the old segment belongs to a chain: it must never be closed
        // (or appended to) again, even when no new segment can be opened.
        s.openSegment = 0;
    }
    if (s.segmentCount == s.segmentCapacity && GrowSegments() != kStoreOk) return kNoMemory;

    int32_t index = s.segmentCount + 1;
    Segment& g = SegmentAt(index);
    uint32_t field = PenField(pen);
    g = Segment{};
    g.data = s.cursor;
    g.next = index;
    g.prev = index;
    g.shape = MakeShapeWord(field, kind);
    g.penWord = (pen >= 0 && pen < kPenCount) ? state.interp.penTable[pen] : 0u;
    g.lineTypeWord = state.interp.lineTypeWord;
    g.windowWord = state.interp.windowWord;
    s.segmentCount = index;
    s.openSegment = index;

    if (s.segmentCount == s.segmentCapacity && GrowSegments() != kStoreOk) {
        // An empty open segment would keep this kind and data address for the
        // next element, so the slot is given back and the next call retries.
        g = Segment{};
        s.segmentCount = index - 1;
        s.openSegment = 0;
        return kNoMemory;
    }
    return kStoreOk;
}
