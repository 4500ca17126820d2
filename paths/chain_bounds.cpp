#include "paths/chain_bounds.h"

#include <cmath>
#include <cstdint>

#include "common/angle_factor.h"
#include "common/monitor_state.h"
#include "common/saturate.h"
#include "paths/nesting_index.h"
#include "paths/path_store.h"

namespace {

constexpr int32_t kFullTurn = 360000;
constexpr int32_t kSampleStep = 15000;

struct Box {
    int32_t minX, minY, maxX, maxY;
};

void Widen(Box& b, int64_t x, int64_t y) {
    int32_t cx = SaturateToInt32(x);
    int32_t cy = SaturateToInt32(y);
    if (cx < b.minX) b.minX = cx;
    if (cx > b.maxX) b.maxX = cx;
    if (cy < b.minY) b.minY = cy;
    if (cy > b.maxY) b.maxY = cy;
}

void WidenPoint(Box& b, PackedPoint p) {
    Widen(b, PointX(p), PointY(p));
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

Box ChainBox(const Chain& c) {
    PathStore& store = state.store;
    Box b{PointX(c.start), PointY(c.start), PointX(c.start), PointY(c.start)};
    int32_t index = c.first;
    // The step limit only guards against broken links; a sound chain ends at
    // its open end or back at its first segment long before it.
    for (int32_t steps = 0; steps < store.segmentCount; ++steps) {
        if (index < 1 || index > store.segmentCount) break;
        const Segment& s = SegmentAt(index);
        WidenSegment(b, s);
        if (s.next == c.first || s.next == index) break;
        index = s.next;
    }
    return b;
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

void ComputeChainBounds() {
    PathStore& store = state.store;
    int32_t n = store.chainCount;
    int32_t maxPen = 0;
    for (int32_t i = 0; i < n; ++i) {
        PrefetchChainsAhead(i);
        Chain& c = store.chains[i];
        Box b = ChainBox(c);
        SetBox(c, PackPoint(b.minX, b.minY), PackPoint(b.maxX, b.maxY));
        if (ChainPen(c) > maxPen) maxPen = ChainPen(c);
    }
    store.maxPen = maxPen;

    if (!FindParentsByIndex()) FindParentsByScan();
}
