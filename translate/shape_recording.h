// Shape recording: drawing elements become segments of the path store.
// Each returns 0, or a negative code when the store cannot take the shape
// (-3 for point blocks, else BeginSegment's -2 or -3); nothing is written then.
#pragma once

#include <cstdint>

#include "common/packed_point.h"

struct EllipseSpec {
    int32_t cx = 0, cy = 0, a = 0, b = 0, start = 0, end = 0, rotation = 0;
};

int32_t StartPath(int32_t pen, PackedPoint p);
int32_t LineTo(int32_t changed, int32_t pen, PackedPoint p);
int32_t AddCircle(int32_t pen, PackedPoint centre, int32_t radius);
int32_t AddArc(int32_t pen, PackedPoint centre, int32_t radius, int32_t startAngle,
               int32_t endAngle);
int32_t AddBezier(int32_t pen, PackedPoint p0, PackedPoint p1, PackedPoint p2, PackedPoint p3);
int32_t AddEllipse(int32_t pen, const EllipseSpec& e);
