// Shape recording: drawing elements become segments of the path store.
// State: state.store (cursor, room, blocks, the open segment's wordCount,
// segStart, segEnd, segPen and the pen state: penState, deferredValid,
// startFromDeferred, moveStart, deferredPoint).
//
// Each operation returns 0, or a negative code when the store cannot take the
// shape, and then writes none of its words: kNoMemory when it needs a new point block
// and 512 are in use or none can be had, else BeginSegment's kChainArrayFull or kNoMemory.
// The interpreter turns any nonzero result into StoreRefused; the store stays
// usable for the next shape.
//
// Point blocks: an operation that finds fewer free words than it needs plus
// one (LineTo 3, AddCircle 4, AddArc 4, AddBezier 5, AddEllipse 6) opens a new
// block of 16384 words first and puts the pen up, so a segment's words never
// straddle two blocks; the open segment in the old block is then closed, with
// its true end, by the BeginSegment that follows.
//
// Two points are near when their ApproxDistance is at most state.store.tolerance.
// Computed points are double expressions stored as trunc(value + 0.5), trunc
// cutting toward zero and saturating at the int32 range; angles are int32
// thousandths of a degree, turned into radians by kAngleToRadians
// (common/angle_factor.h).
//
// Pens are 0..15 (asserted): the interpreter keeps currentPen in that range.
// This object holds these operations only, so that tests of the interpreter
// can replace it with a recording stand-in at link time.
#pragma once

#include <cstdint>

#include "common/packed_point.h"

struct EllipseSpec {
    int32_t cx = 0, cy = 0, a = 0, b = 0, start = 0, end = 0, rotation = 0;
};

// The pen goes down at p. When pen equals segPen and p is near the point the
// last line ended at (the held-back end of a too-short line, else segEnd), the
// path continues: the next new Polyline begins at p (startFromDeferred) and an
// open Polyline goes on. Otherwise the pen is up and the next line begins a new
// segment at p. Clears deferredValid. Always 0.
int32_t StartPath(int32_t pen, PackedPoint p);

// A line from the pen's position to p. `changed` is CheckAttributes' result.
// With the same pen, no attribute change and p near where the line starts, the
// line is too short to store: p is held back in deferredPoint. Otherwise p is
// appended to the open Polyline when the pen is InLine with the same pen and no
// change, else a new Polyline begins at the line's start (or at the continuing
// pen-down point) and p follows it.
int32_t LineTo(int32_t changed, int32_t pen, PackedPoint p);

// A full circle: a Circle segment (cx+r, cy), (cx-r, cy), (cx+r, cy), which
// starts and ends at angle 0 whatever the command's angles.
int32_t AddCircle(int32_t pen, PackedPoint centre, int32_t radius);

// A circular arc from startAngle to endAngle: a ThreePointArc segment of its
// start, the point at the mean of the two angles (which tells the sweep's
// direction) and its end.
int32_t AddArc(int32_t pen, PackedPoint centre, int32_t radius, int32_t startAngle,
               int32_t endAngle);

// A Bezier segment of the four control points as given.
int32_t AddBezier(int32_t pen, PackedPoint p0, PackedPoint p1, PackedPoint p2, PackedPoint p3);

// An EllipseArc segment: start point, (cx, cy), (a, b), (start, end),
// (rotation, 0), end point. The arc's point for direction theta is
// phi = atan2(a sin(theta k), b cos(theta k)), rotated by rotation about the
// centre.
int32_t AddEllipse(int32_t pen, const EllipseSpec& e);

// Asks for the end index's slots of the open segment's two ends, unless they
// meet (a segment closed on itself becomes a ring without looking for
// chains). The interpreter calls it when a drawing command has drawn all its
// lines: the segment's ends are then most likely final, and the segment is
// closed into the chains only after the next command has been read, so the
// misses overlap that reading. Changes nothing.
void PrefetchOpenSegmentEnds();
