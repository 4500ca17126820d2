#include "paths/chain_bounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/angle_factor.h"
#include "common/monitor_state.h"
#include "common/parallel.h"
#include "common/saturate.h"
#include "paths/nesting_index.h"
#include "paths/path_store.h"

namespace {

constexpr int32_t kFullTurn = 360000;
constexpr int32_t kSampleStep = 15000;

struct Box {
    int32_t minX, minY, maxX, maxY;
};

// Four comparisons that become conditional moves.
[[gnu::always_inline]] inline void WidenTo(Box& b, int32_t x, int32_t y) {
    b.minX = std::min(b.minX, x);
    b.maxX = std::max(b.maxX, x);
    b.minY = std::min(b.minY, y);
    b.maxY = std::max(b.maxY, y);
}

[[gnu::always_inline]] inline void Widen(Box& b, int64_t x, int64_t y) {
    WidenTo(b, SaturateToInt32(x), SaturateToInt32(y));
}

// A stored word is in the int32 range already: nothing to saturate.
[[gnu::always_inline]] inline void WidenPoint(Box& b, PackedPoint p) {
    WidenTo(b, PointX(p), PointY(p));
}

// The stored words of a full circle are (cx+r, cy), (cx-r, cy), (cx+r, cy):
// its box is the whole disc, so that figures inside a round border are found
// to be enclosed by it.
void WidenCircle(Box& b, const PackedPoint* w) {
    int64_t x1 = PointX(w[0]);
    int64_t x2 = PointX(w[1]);
    int64_t cy = PointY(w[0]);
    int64_t half = (x1 > x2 ? x1 - x2 : x2 - x1) / 2;
    Widen(b, x1, cy - half);
    Widen(b, x2, cy + half);
}

int32_t BezierMid(int64_t a, int64_t b, int64_t c, int64_t d) {
    // An arithmetic shift rounds down for negative sums too.
    return SaturateToInt32((a + 3 * b + 3 * c + d + 4) >> 3);
}

void WidenBezier(Box& b, const PackedPoint* w) {
    WidenPoint(b, w[0]);
    Widen(b, BezierMid(PointX(w[0]), PointX(w[1]), PointX(w[2]), PointX(w[3])),
          BezierMid(PointY(w[0]), PointY(w[1]), PointY(w[2]), PointY(w[3])));
    WidenPoint(b, w[3]);
}

// Truncates toward zero; the products here stay far inside the int64 range.
int64_t TruncToInt64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.0e18) return INT64_MAX;
    if (v <= -9.0e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// The parameter of the ellipse at a polar angle, in thousandths of a degree.
int32_t EllipseParameter(double rx, double ry, int32_t angle) {
    double a = angle * kAngleToRadians;
    return TruncToInt32(std::atan2(rx * std::sin(a), ry * std::cos(a)) / kAngleToRadians);
}

void WidenEllipseArc(Box& b, const PackedPoint* w) {
    int64_t cx = PointX(w[1]);
    int64_t cy = PointY(w[1]);
    double rx = PointX(w[2]);
    double ry = PointY(w[2]);
    int32_t a1 = PointX(w[3]);
    int32_t a2 = PointY(w[3]);
    double rot = PointX(w[4]) * kAngleToRadians;
    double cosR = std::cos(rot);
    double sinR = std::sin(rot);

    int32_t t1 = EllipseParameter(rx, ry, a1);
    int32_t t2 = EllipseParameter(rx, ry, a2);
    if (t1 != t2 && static_cast<int64_t>(a2) - a1 < 0) {
        int32_t t = t1;
        t1 = t2;
        t2 = t;
    }
    // Parameters lie within half a turn of 0, so these sums stay small.
    if (t1 >= t2) t2 += kFullTurn;  // equal parameters mean a full turn
    if (t1 < 0) {
        int32_t shift = ((-t1 - 1) / kFullTurn + 1) * kFullTurn;
        t1 += shift;
        t2 += shift;
    }
    for (int32_t t = t1;;) {
        double tk = t * kAngleToRadians;
        double ct = std::cos(tk);
        double st = std::sin(tk);
        Widen(b, cx + TruncToInt64(rx * ct * cosR - ry * st * sinR),
              cy + TruncToInt64(rx * ct * sinR + ry * st * cosR));
        if (t == t2) break;
        t = (t / kSampleStep + 1) * kSampleStep;
        if (t > t2) t = t2;
    }
}

void WidenSegment(Box& b, const Segment& s) {
    uint32_t words = SegmentWordCount(s);
    const PackedPoint* w = s.data;
    if (w == nullptr) return;
    switch (SegmentKindOf(s)) {
        case SegmentKind::Circle:
            if (words >= 2) {
                WidenCircle(b, w);
                return;
            }
            break;
        case SegmentKind::Bezier:
            if (words >= 4) {
                WidenBezier(b, w);
                return;
            }
            break;
        case SegmentKind::EllipseArc:
            if (words >= 5) WidenEllipseArc(b, w);
            return;
        default:
            break;
    }
    for (uint32_t i = 0; i < words; ++i) WidenPoint(b, w[i]);
}

// The boxes of kBoxLanes chains are gathered at once, a segment of each in
// turn, so that the memory waits of their segments overlap (see the header).
// A lane reads a segment's record, asks for its words and passes on; on its
// next turn it widens the box by them, follows the link and asks for the
// next record: each read comes kBoxLanes turns after its request.
constexpr int32_t kBoxLanes = 32;

struct BoxLane {
    int32_t chain;  // 0-based position
    int32_t first;  // the chain's first segment
    int32_t index;  // the segment the lane is at
    int32_t steps;  // links followed: the step limit guards against broken links
    bool read;      // the record of `index` was read and its words asked for
    Box b;
};

// Takes the next chain into a free lane: its box starts at the chain's
// start point, and a chain whose first link lies outside the array (or a
// store without segments) has nothing more.
[[gnu::always_inline]] inline bool StartLane(BoxLane& lane, int32_t chain) {
    const PathStore& store = state.store;
    const Chain& c = store.chains[chain];
    lane = BoxLane{
        chain, c.first, c.first,
        0,     false,   Box{PointX(c.start), PointY(c.start), PointX(c.start), PointY(c.start)}};
    if (store.segmentCount <= 0 || !ValidSegment(c.first)) return false;
    PrefetchMemory(&SegmentAt(c.first));
    return true;
}

// One turn of a busy lane; false when its chain is done. The stops are those
// of a plain walk: back at the first segment, at the open end (a segment
// linked to itself), at a link outside the array, or after as many links as
// there are segments.
[[gnu::always_inline]] inline bool StepLane(BoxLane& lane) {
    const PathStore& store = state.store;
    const Segment& s = SegmentAt(lane.index);
    if (!lane.read) {
        lane.read = true;
        PrefetchSegmentWords(s);
        return true;
    }
    WidenSegment(lane.b, s);
    if (s.next == lane.first || s.next == lane.index) return false;
    lane.index = s.next;
    if (++lane.steps >= store.segmentCount || !ValidSegment(lane.index)) return false;
    lane.read = false;
    PrefetchMemory(&SegmentAt(lane.index));
    return true;
}

[[gnu::always_inline]] inline void FinishLane(const BoxLane& lane, int32_t& maxPen) {
    Chain& c = state.store.chains[lane.chain];
    SetBox(c, PackPoint(lane.b.minX, lane.b.minY), PackPoint(lane.b.maxX, lane.b.maxY));
    if (ChainPen(c) > maxPen) maxPen = ChainPen(c);
}

}  // namespace

void FindParentsByScan() {
    PathStore& store = state.store;
    int32_t n = store.chainCount;
    for (int32_t i = 0; i < n; ++i) {
        Chain& a = store.chains[i];
        NestBox boxA = BoxOf(a);
        int32_t best = -1;
        for (int32_t j = 0; j < n; ++j) {
            const Chain& b = store.chains[j];
            if (j == i || ChainPen(b) != ChainPen(a) || !Encloses(BoxOf(b), boxA)) continue;
            if (best < 0 || Replaces(BoxOf(b), BoxOf(store.chains[best]))) best = j;
        }
        a.group = WithGroupParent(a.group, best >= 0 ? static_cast<uint32_t>(best + 1) : 0u);
    }
}

// The boxes of the chains [begin, end), gathered kBoxLanes at once; returns
// the largest pen among them. Writes only those chains' boxes.
int32_t BoxRange(int32_t begin, int32_t end) {
    int32_t maxPen = 0;
    // Lanes [0, live) are busy. A lane whose chain is done takes the next
    // chain with a walk; when none is left, the last busy lane takes its
    // place, so that a round visits busy lanes only.
    BoxLane lanes[kBoxLanes];
    int32_t live = 0;
    int32_t next = begin;
    auto refill = [&](BoxLane& lane) {
        while (next < end) {
            if (StartLane(lane, next++)) return true;
            FinishLane(lane, maxPen);
        }
        return false;
    };
    while (live < kBoxLanes && refill(lanes[live])) ++live;
    while (live > 0) {
        for (int32_t k = 0; k < live;) {
            BoxLane& lane = lanes[k];
            if (StepLane(lane)) {
                ++k;
                continue;
            }
            FinishLane(lane, maxPen);
            if (refill(lane)) {
                ++k;
            } else {
                lane = lanes[--live];
            }
        }
    }
    return maxPen;
}

void ComputeChainBounds() {
    PathStore& store = state.store;
    const int32_t n = store.chainCount;
    // A chain's box reads only its own segments: chain ranges are parts, and
    // their largest pens are merged in part order.
    const int32_t parts = PartsFor(n, kLeastChainsPerPart);
    int32_t partPen[kMostWorkers] = {};
    auto part = [&](int32_t p) {
        partPen[p] = BoxRange(static_cast<int32_t>(PartBegin(n, parts, p)),
                              static_cast<int32_t>(PartBegin(n, parts, p + 1)));
    };
    RunPartsOf(parts, part);
    int32_t maxPen = 0;
    for (int32_t p = 0; p < parts; ++p) maxPen = std::max(maxPen, partPen[p]);
    store.maxPen = maxPen;
    if (!FindParentsByIndex()) FindParentsByScan();
}
