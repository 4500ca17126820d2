#include "translate/shape_recording.h"

#include <cassert>
#include <cmath>

#include "common/angle_factor.h"
#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/result_codes.h"
#include "common/saturate.h"
#include "paths/chain_joining.h"
#include "paths/end_index.h"
#include "paths/path_store.h"

namespace {

// Words an element needs plus one: the block must keep one word free.
constexpr int32_t kLineThreshold = 3;
constexpr int32_t kCircleThreshold = 4;
constexpr int32_t kArcThreshold = 4;
constexpr int32_t kBezierThreshold = 5;
constexpr int32_t kEllipseThreshold = 6;

// Used in assertions only, so a build with NDEBUG leaves it without callers.
[[maybe_unused]] bool ValidPen(int32_t pen) {
    return pen >= 0 && pen < kPenCount;
}

bool Near(PackedPoint a, PackedPoint b) {
    return ApproxDistance(a, b) <= state.store.tolerance;
}

// trunc(value + 0.5): rounds half up for positive values, but moves negative
// results toward zero, as the stored shapes always have.
int32_t Round(double value) {
    // 2.7 becomes 3, but -2.7 becomes -2.2 and is cut to -2.
    return TruncToInt32(value + 0.5);
}

// On failure the store is unchanged. On success the free words left in the old block are given up.
int32_t OpenPointBlock() {
    PathStore& s = state.store;
    if (s.blockCount >= kMaxBlocks) return kNoMemory;
    auto* block = static_cast<PackedPoint*>(AllocateMemory(sizeof(PackedPoint) * kBlockWords));
    if (block == nullptr) return kNoMemory;
    s.blocks[s.blockCount++] = block;
    s.cursor = block;
    s.room = kBlockWords;
    s.penState = PenState::Up;
    return kStoreOk;
}

int32_t EnsureRoom(int32_t threshold) {
    if (state.store.room < threshold) return OpenPointBlock();
    return kStoreOk;
}

void Put(PackedPoint word) {
    PathStore& s = state.store;
    *s.cursor++ = word;
    --s.room;
    Segment& g = SegmentAt(s.openSegment);
    g.shape = WithMoreWords(g.shape, 1);
}

PackedPoint CirclePoint(PackedPoint centre, int32_t radius, double radians) {
    double r = radius;
    return PackPoint(Round(std::cos(radians) * r + PointX(centre)),
                     Round(std::sin(radians) * r + PointY(centre)));
}

PackedPoint EllipsePoint(const EllipseSpec& e, int32_t angle) {
    double a = e.a;
    double b = e.b;
    double theta = angle * kAngleToRadians;
    // Converts a direction into the ellipse's own parameter. With a = 200, b = 100 and 45 degrees,
    // phi is about 63.4 degrees and the unrotated offset about (89, 89), which does lie at 45
    // degrees.
    double phi = std::atan2(a * std::sin(theta), b * std::cos(theta));
    double rho = e.rotation * kAngleToRadians;
    double x = std::cos(rho) * (a * std::cos(phi)) - std::sin(rho) * (b * std::sin(phi)) + e.cx;
    double y = std::cos(rho) * (b * std::sin(phi)) + std::sin(rho) * (a * std::cos(phi)) + e.cy;
    return PackPoint(Round(x), Round(y));
}

void EndCurve(int32_t pen, PackedPoint start, PackedPoint end) {
    PathStore& s = state.store;
    // A curve that closes on itself becomes a ring without looking for chains.
    if (!Near(start, end)) {
        PrefetchEndsNear(start, pen);
        PrefetchEndsNear(end, pen);
    }
    s.segStart = start;
    s.segEnd = end;
    s.segPen = pen;
    s.penState = PenState::AfterCurve;
}

}  // namespace

int32_t StartPath(int32_t pen, PackedPoint p) {
    assert(ValidPen(pen));
    PathStore& s = state.store;
    // Read before the flag is cleared: a held-back end was never stored in segEnd, yet it is where
    // the pen last stopped.
    PackedPoint lineEnd = s.deferredValid ? s.deferredPoint : s.segEnd;
    s.deferredValid = false;
    if (pen == s.segPen && Near(p, lineEnd)) {
        s.deferredPoint = p;
        s.startFromDeferred = true;
        return kStoreOk;
    }
    s.penState = PenState::Up;
    s.moveStart = p;
    return kStoreOk;
}

int32_t LineTo(int32_t changed, int32_t pen, PackedPoint p) {
    assert(ValidPen(pen));
    PathStore& s = state.store;
    PackedPoint from = s.penState == PenState::Up ? s.moveStart : s.segEnd;
    s.moveStart = from;
    if (pen == s.segPen && changed == 0 && Near(p, from)) {
        // Too short to store: held back, so that jitter does not fragment paths.
        s.deferredValid = true;
        s.deferredPoint = p;
        s.startFromDeferred = false;
        return kStoreOk;
    }
    bool append = false;
    if (s.room < kLineThreshold) {
        if (OpenPointBlock() != kStoreOk) return kNoMemory;
    } else {
        // The open segment is the Polyline being drawn only while one is open:
        // a refused element may have closed it into the chains.
        append =
            s.penState == PenState::InLine && pen == s.segPen && changed == 0 && HasOpenSegment();
    }
    if (!append) {
        int32_t begun = BeginSegment(pen, SegmentKind::Polyline);
        if (begun != kStoreOk) return begun;
        PackedPoint first = s.startFromDeferred ? s.deferredPoint : s.moveStart;
        Put(first);
        s.moveStart = first;
        s.segStart = first;
    }
    Put(p);
    s.penState = PenState::InLine;
    s.segEnd = p;
    s.segPen = pen;
    s.deferredValid = false;
    s.startFromDeferred = false;
    return kStoreOk;
}

int32_t AddCircle(int32_t pen, PackedPoint centre, int32_t radius) {
    assert(ValidPen(pen));
    if (EnsureRoom(kCircleThreshold) != kStoreOk) return kNoMemory;
    int32_t begun = BeginSegment(pen, SegmentKind::Circle);
    if (begun != kStoreOk) return begun;
    int32_t cx = PointX(centre);
    int32_t cy = PointY(centre);
    PackedPoint right = PackPoint(SaturateToInt32(int64_t{cx} + radius), cy);
    Put(right);
    Put(PackPoint(SaturateToInt32(int64_t{cx} - radius), cy));
    Put(right);
    EndCurve(pen, right, right);
    return kStoreOk;
}

int32_t AddArc(int32_t pen, PackedPoint centre, int32_t radius, int32_t startAngle,
               int32_t endAngle) {
    assert(ValidPen(pen));
    if (EnsureRoom(kArcThreshold) != kStoreOk) return kNoMemory;
    double a1 = startAngle * kAngleToRadians;
    double a2 = endAngle * kAngleToRadians;
    PackedPoint start = CirclePoint(centre, radius, a1);
    int32_t begun = BeginSegment(pen, SegmentKind::ThreePointArc);
    if (begun != kStoreOk) return begun;
    Put(start);
    Put(CirclePoint(centre, radius, (a2 + a1) * 0.5));
    PackedPoint end = CirclePoint(centre, radius, a2);
    Put(end);
    EndCurve(pen, start, end);
    return kStoreOk;
}

int32_t AddBezier(int32_t pen, PackedPoint p0, PackedPoint p1, PackedPoint p2, PackedPoint p3) {
    assert(ValidPen(pen));
    if (EnsureRoom(kBezierThreshold) != kStoreOk) return kNoMemory;
    int32_t begun = BeginSegment(pen, SegmentKind::Bezier);
    if (begun != kStoreOk) return begun;
    Put(p0);
    Put(p1);
    Put(p2);
    Put(p3);
    EndCurve(pen, p0, p3);
    return kStoreOk;
}

int32_t AddEllipse(int32_t pen, const EllipseSpec& e) {
    assert(ValidPen(pen));
    if (EnsureRoom(kEllipseThreshold) != kStoreOk) return kNoMemory;
    int32_t begun = BeginSegment(pen, SegmentKind::EllipseArc);
    if (begun != kStoreOk) return begun;
    PackedPoint start = EllipsePoint(e, e.start);
    // Rounded, as every computed store point is: joining, ordering and the
    // written arc go from here. The interpreter's current point after the
    // same arc is the command's own (offsets cut toward zero, products in
    // another order) and may lie a unit away; the output depends on both, so
    // the two computations stay apart.
    PackedPoint end = EllipsePoint(e, e.end);
    Put(start);
    Put(PackPoint(e.cx, e.cy));
    Put(PackPoint(e.a, e.b));
    Put(PackPoint(e.start, e.end));
    Put(PackPoint(e.rotation, 0));
    Put(end);
    EndCurve(pen, start, end);
    return kStoreOk;
}

void PrefetchOpenSegmentEnds() {
    const PathStore& s = state.store;
    if (!HasOpenSegment() || Near(s.segStart, s.segEnd)) return;
    PrefetchEndsNear(s.segStart, s.segPen);
    PrefetchEndsNear(s.segEnd, s.segPen);
}
