#include <string>

#include "tests/support/recording.h"
#include "translate/shape_recording.h"

RecordedShapes recordedShapes;

void ResetRecordedShapes() {
    recordedShapes = RecordedShapes{};
}

namespace {

std::string Point(PackedPoint p) {
    return std::to_string(PointX(p)) + "," + std::to_string(PointY(p));
}

int32_t Record(std::string call) {
    RecordedShapes& r = recordedShapes;
    // Stored before the refusal test, so a refused call is listed and counted too: with refuseCall
    // 2 the second call returns refuseResult and the third 0 again, with refuseFrom 2 both are
    // refused.
    r.calls.push_back(std::move(call));
    const int32_t n = static_cast<int32_t>(r.calls.size());
    if (n == r.refuseCall || (r.refuseFrom != 0 && n >= r.refuseFrom)) return r.refuseResult;
    return 0;
}

std::string N(int32_t v) {
    return std::to_string(v);
}

}  // namespace

int32_t StartPath(int32_t pen, PackedPoint p) {
    return Record("StartPath " + N(pen) + " " + Point(p));
}

int32_t LineTo(int32_t changed, int32_t pen, PackedPoint p) {
    return Record("LineTo " + N(changed) + " " + N(pen) + " " + Point(p));
}

int32_t AddCircle(int32_t pen, PackedPoint centre, int32_t radius) {
    return Record("AddCircle " + N(pen) + " " + Point(centre) + " " + N(radius));
}

int32_t AddArc(int32_t pen, PackedPoint centre, int32_t radius, int32_t startAngle,
               int32_t endAngle) {
    return Record("AddArc " + N(pen) + " " + Point(centre) + " " + N(radius) + " " + N(startAngle) +
                  " " + N(endAngle));
}

int32_t AddBezier(int32_t pen, PackedPoint p0, PackedPoint p1, PackedPoint p2, PackedPoint p3) {
    return Record("AddBezier " + N(pen) + " " + Point(p0) + " " + Point(p1) + " " + Point(p2) +
                  " " + Point(p3));
}

int32_t AddEllipse(int32_t pen, const EllipseSpec& e) {
    // The centre comes as two separate fields, so it is joined here into the x,y form that Point
    // gives.
    return Record("AddEllipse " + N(pen) + " " + N(e.cx) + "," + N(e.cy) + " " + N(e.a) + " " +
                  N(e.b) + " " + N(e.start) + " " + N(e.end) + " " + N(e.rotation));
}

// Asks for memory only: nothing to record.
void PrefetchOpenSegmentEnds() {}
