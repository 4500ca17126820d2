#include "paths/chain_joining.h"

#include "common/monitor_state.h"
#include "common/result_codes.h"
#include "paths/end_index.h"
#include "paths/end_rows.h"
#include "paths/path_store.h"

namespace {

// Above any distance: with a tolerance of 99999999 or more (a SamePoint of ten
// million), ends that meet must still be absorbed.
constexpr int64_t kNoBest = int64_t{2147483647} + 1;

bool Meet(PackedPoint a, PackedPoint b) {
    return ApproxDistance(a, b) <= state.store.tolerance;
}

// A chain whose `flipped` is set keeps its segments' links and reversed bits
// stored the other way round: its logical next is the stored prev, and every
// reversed bit reads toggled. Turning a chain around while joining is then a
// swap of first and last, so absorbing a long chain back to front again and
// again costs nothing per segment.
int32_t& NextLink(Segment& g, uint32_t flipped) {
    return flipped != 0 ? g.prev : g.next;
}
int32_t& PrevLink(Segment& g, uint32_t flipped) {
    return flipped != 0 ? g.next : g.prev;
}

void ToggleReversed(Segment& g) {
    g.shape ^= kReversedBit;
}

// Stores the chain's segments the other way round without changing what they
// mean: the cost is its length, paid by the shorter side of a join, so that
// every segment is rewritten O(log n) times at most.
void RestoreFrame(Chain& c) {
    PathStore& s = state.store;
    const uint32_t f = c.flipped;
    const int32_t first = c.first;
    const int32_t last = c.last;
    if (first < 1 || first > s.segmentCount) return;
    int32_t seg = first;
    for (int32_t steps = 0; steps < s.segmentCount; ++steps) {
        Segment& g = SegmentAt(seg);
        const int32_t next = NextLink(g, f);
        const int32_t own = g.next;
        g.next = g.prev;
        g.prev = own;
        ToggleReversed(g);
        if (seg == last || next == first || next == seg || next < 1 || next > s.segmentCount) {
            break;
        }
        seg = next;
    }
    c.flipped ^= 1u;
}

void CloseRing(Chain& c) {
    const uint32_t f = c.flipped;
    PrevLink(SegmentAt(c.first), f) = c.last;
    NextLink(SegmentAt(c.last), f) = c.first;
    c.last = 0;
}

// The chain at `position` takes the open segment when one of the four cases
// holds; false when none does.
bool TakeSegment(int32_t position) {
    PathStore& s = state.store;
    const int32_t seg = s.openSegment;
    Chain& c = s.chains[position];
    const uint32_t f = c.flipped;
    Segment& g = SegmentAt(seg);
    bool atEnd;
    bool backwards;
    if (Meet(c.end, s.segStart) || Meet(c.end, s.segEnd)) {
        backwards = !Meet(c.end, s.segStart);
        NextLink(SegmentAt(c.last), f) = seg;
        PrevLink(g, f) = c.last;
        c.last = seg;
        c.end = backwards ? s.segStart : s.segEnd;
        atEnd = true;
    } else if (Meet(c.start, s.segEnd) || Meet(c.start, s.segStart)) {
        backwards = !Meet(c.start, s.segEnd);
        NextLink(g, f) = c.first;
        PrevLink(SegmentAt(c.first), f) = seg;
        c.first = seg;
        c.start = backwards ? s.segEnd : s.segStart;
        atEnd = false;
    } else {
        return false;
    }
    // The new segment's bit is stored in the chain's frame.
    if (backwards != (f != 0)) ToggleReversed(g);
    ++c.segments;
    if (Meet(c.end, c.start)) {
        RemoveChainEnds(position);
        CloseRing(c);
    } else {
        MoveChainEnd(position, atEnd);
        JoinChain(atEnd ? 1 : 0, position);
    }
    return true;
}

// The literal scan: the first chain in array order that takes the segment.
bool AttachByScan() {
    PathStore& s = state.store;
    for (int32_t pos = 0; pos < s.chainCount; ++pos) {
        const Chain& c = s.chains[pos];
        if (ChainPen(c) != s.segPen || c.windowWord != state.interp.windowWord || c.last == 0) {
            continue;
        }
        if (TakeSegment(pos)) return true;
    }
    return false;
}

// The literal scan over the chains after `position`: strictly smaller wins, so
// the earlier position and, within a chain, its start keep a tie.
JoinPartner JoinPartnerByScan(int32_t position, bool atEnd) {
    PathStore& s = state.store;
    const Chain& a = s.chains[position];
    const PackedPoint p = atEnd ? a.end : a.start;
    int64_t best = kNoBest;
    JoinPartner partner;
    for (int32_t j = position + 1; j < s.chainCount; ++j) {
        const Chain& b = s.chains[j];
        if (ChainPen(b) != ChainPen(a) || b.windowWord != a.windowWord || b.last == 0) continue;
        int32_t v = MeetDistance(p, b.start);
        if (v != 0 && v < best) {
            best = v;
            partner = JoinPartner{j, false};
        }
        v = MeetDistance(p, b.end);
        if (v != 0 && v < best) {
            best = v;
            partner = JoinPartner{j, true};
        }
    }
    return partner;
}

}  // namespace

int32_t ApproxDistance(PackedPoint a, PackedPoint b) {
    return ApproxDistanceOfSteps(int64_t{PointX(a)} - PointX(b), int64_t{PointY(a)} - PointY(b));
}

int32_t MeetDistance(PackedPoint a, PackedPoint b) {
    int32_t d = ApproxDistance(a, b);
    if (d > state.store.tolerance) return 0;
    return d == 0 ? 1 : d;
}

int32_t AttachSegment() {
    PathStore& s = state.store;
    if (Meet(s.segStart, s.segEnd)) {
        int32_t made = NewChain(s.segPen);
        if (made < 0) return made;
        RemoveChainEnds(s.chainCount - 1);
        s.chains[s.chainCount - 1].last = 0;
        return kStoreOk;
    }
    if (EndIndexUsable()) {
        // The index names the first chain in array order with an end that
        // meets; that chain then takes the segment by the cases in their order.
        const int32_t pos = FindAttachingChain();
        if (pos >= 0 && TakeSegment(pos)) return kStoreOk;
    } else if (AttachByScan()) {
        return kStoreOk;
    }
    return NewChain(s.segPen);
}

void JoinChain(int32_t atEnd, int32_t position) {
    PathStore& s = state.store;
    for (;;) {
        Chain& a = s.chains[position];
        if (a.first == 0 || a.last == 0) return;
        const JoinPartner partner = EndRowsUsable()    ? FindJoinPartnerInRows(position, atEnd == 1)
                                    : EndIndexUsable() ? FindJoinPartner(position, atEnd == 1)
                                                       : JoinPartnerByScan(position, atEnd == 1);
        if (partner.position < 0) return;

        Chain& b = s.chains[partner.position];
        // A B that meets A with the wrong end is turned around first, so that
        // every case below is "B's first follows A's last" or its mirror.
        bool turn = (atEnd == 1) == partner.isEnd;
        if (turn) {
            const int32_t t = b.first;
            b.first = b.last;
            b.last = t;
            b.flipped ^= 1u;
        }
        if (a.flipped != b.flipped) {
            if (a.segments < b.segments) {
                RestoreFrame(a);
            } else {
                RestoreFrame(b);
            }
        }
        const uint32_t f = a.flipped;
        if (atEnd == 1) {
            NextLink(SegmentAt(a.last), f) = b.first;
            PrevLink(SegmentAt(b.first), f) = a.last;
            a.last = b.last;
            a.end = turn ? b.start : b.end;
        } else {
            NextLink(SegmentAt(b.last), f) = a.first;
            PrevLink(SegmentAt(a.first), f) = b.last;
            a.first = b.first;
            a.start = turn ? b.end : b.start;
        }
        a.segments += b.segments;
        RemoveChainEnds(partner.position);
        MoveChainEnd(position, atEnd == 1);
        HandOverEnd(position, atEnd == 1, partner);
        b.first = 0;
        b.last = 0;
    }
}

void SettleChain(int32_t position) {
    Chain& c = state.store.chains[position];
    if (c.flipped != 0 && c.first != 0) RestoreFrame(c);
    c.flipped = 0;
}

void SettleChains() {
    PathStore& s = state.store;
    for (int32_t pos = 0; pos < s.chainCount; ++pos) SettleChain(pos);
}

void ReverseChain(int32_t position) {
    PathStore& s = state.store;
    SettleChain(position);
    Chain& c = s.chains[position];
    const int32_t oldFirst = c.first;
    const int32_t oldLast = c.last;
    if (oldFirst == 0) return;
    // The step bound only guards against a damaged chain: a sound chain ends
    // at oldLast (or, for a ring, comes back to oldFirst) well within it.
    int32_t seg = oldFirst;
    for (int32_t steps = 0; steps < s.segmentCount; ++steps) {
        Segment& g = SegmentAt(seg);
        const int32_t next = g.next;
        ToggleReversed(g);
        g.next = g.prev;
        g.prev = next;
        if (seg == oldLast || next == oldFirst || next == seg) break;
        seg = next;
    }
    if (oldLast != 0) {
        c.first = oldLast;
        c.last = oldFirst;
    }
}
