#include "paths/chain_joining.h"

#include <cstdlib>

#include "common/monitor_state.h"
#include "common/result_codes.h"
#include "common/saturate.h"
#include "paths/path_store.h"

namespace {

// Above any distance: with a tolerance of 99999999 or more (a SamePoint of ten
// million), ends that meet must still be absorbed.
constexpr int64_t kNoBest = int64_t{2147483647} + 1;

bool Meet(PackedPoint a, PackedPoint b) {
    return ApproxDistance(a, b) <= state.store.tolerance;
}

void CloseRing(Chain& c) {
    SegmentAt(c.first).prev = c.last;
    SegmentAt(c.last).next = c.first;
    c.last = 0;
}

void ToggleReversed(Segment& g) {
    g.shape ^= kReversedBit;
}

}  // namespace

int32_t ApproxDistance(PackedPoint a, PackedPoint b) {
    int64_t dx = std::llabs(int64_t{PointX(a)} - PointX(b));
    int64_t dy = std::llabs(int64_t{PointY(a)} - PointY(b));
    int64_t big = dx > dy ? dx : dy;
    int64_t small = dx > dy ? dy : dx;
    int64_t quarter = big / 4;
    if (small > quarter) return SaturateToInt32(big + (small - quarter) / 2);
    return SaturateToInt32(big);
}

int32_t MeetDistance(PackedPoint a, PackedPoint b) {
    int32_t d = ApproxDistance(a, b);
    if (d > state.store.tolerance) return 0;
    return d == 0 ? 1 : d;
}

int32_t AttachSegment() {
    PathStore& s = state.store;
    const int32_t seg = s.openSegment;
    if (Meet(s.segStart, s.segEnd)) {
        int32_t made = NewChain(s.segPen);
        if (made < 0) return made;
        s.chains[s.chainCount - 1].last = 0;
        return kStoreOk;
    }
    for (int32_t pos = 0; pos < s.chainCount; ++pos) {
        Chain& c = s.chains[pos];
        if (ChainPen(c) != s.segPen || c.windowWord != state.interp.windowWord || c.last == 0) {
            continue;
        }
        Segment& g = SegmentAt(seg);
        int32_t atEnd;
        if (Meet(c.end, s.segStart) || Meet(c.end, s.segEnd)) {
            bool backwards = !Meet(c.end, s.segStart);
            SegmentAt(c.last).next = seg;
            g.prev = c.last;
            c.last = seg;
            c.end = backwards ? s.segStart : s.segEnd;
            if (backwards) ToggleReversed(g);
            atEnd = 1;
        } else if (Meet(c.start, s.segEnd) || Meet(c.start, s.segStart)) {
            bool backwards = !Meet(c.start, s.segEnd);
            g.next = c.first;
            SegmentAt(c.first).prev = seg;
            c.first = seg;
            c.start = backwards ? s.segEnd : s.segStart;
            if (backwards) ToggleReversed(g);
            atEnd = 0;
        } else {
            continue;
        }
        if (Meet(c.end, c.start)) {
            CloseRing(c);
        } else {
            JoinChain(atEnd, pos);
        }
        return kStoreOk;
    }
    return NewChain(s.segPen);
}

void JoinChain(int32_t atEnd, int32_t position) {
    PathStore& s = state.store;
    for (;;) {
        Chain& a = s.chains[position];
        if (a.first == 0 || a.last == 0) return;
        const PackedPoint p = atEnd == 1 ? a.end : a.start;
        int64_t best = kNoBest;
        int32_t bestPos = -1;
        bool bestIsEnd = false;
        for (int32_t j = position + 1; j < s.chainCount; ++j) {
            const Chain& b = s.chains[j];
            if (ChainPen(b) != ChainPen(a) || b.windowWord != a.windowWord || b.last == 0) continue;
            int32_t v = MeetDistance(p, b.start);
            if (v != 0 && v < best) {
                best = v;
                bestPos = j;
                bestIsEnd = false;
            }
            v = MeetDistance(p, b.end);
            if (v != 0 && v < best) {
                best = v;
                bestPos = j;
                bestIsEnd = true;
            }
        }
        if (bestPos < 0) return;

        Chain& b = s.chains[bestPos];
        // A B that meets A with the wrong end is turned around first, so that
        // every case below is "B's first follows A's last" or its mirror.
        bool turn = (atEnd == 1) == bestIsEnd;
        if (turn) ReverseChain(bestPos);
        if (atEnd == 1) {
            SegmentAt(a.last).next = b.first;
            SegmentAt(b.first).prev = a.last;
            a.last = b.last;
            a.end = turn ? b.start : b.end;
        } else {
            SegmentAt(b.last).next = a.first;
            SegmentAt(a.first).prev = b.last;
            a.first = b.first;
            a.start = turn ? b.end : b.start;
        }
        b.first = 0;
        b.last = 0;
    }
}

void ReverseChain(int32_t position) {
    PathStore& s = state.store;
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
