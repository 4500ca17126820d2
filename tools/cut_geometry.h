// Plane geometry of the cuts a plotter makes, in plotter units (the numbers of
// the command text). Shared by the output reader, the SVG writer and the input
// analysis, so that lengths and end points are computed one way everywhere.
#pragma once

#include <vector>

struct Point2 {
    double x = 0;
    double y = 0;
};

// An ellipse arc as the ")" command carries it: centre, semi-axes along x and y
// before rotation, start and end directions seen from the centre and the
// rotation, the three angles in tenths of a degree (the command's own unit).
struct EllipseArcGeometry {
    double cx = 0, cy = 0, rx = 0, ry = 0;
    double startAngle = 0, endAngle = 0, rotation = 0;
};

// A circle through three points, or none when they lie on one line.
struct ArcCircle {
    bool valid = false;
    Point2 centre;
    double radius = 0;
    double startAngle = 0;  // radians, of the first point about the centre
    double sweep = 0;       // radians, signed: positive is counter-clockwise (y up)
};

double Distance(Point2 a, Point2 b);

// The arc from p1 through p2 to p3. When p1 and p3 coincide the arc is the full
// circle whose diameter runs from p1 to p2, cut counter-clockwise (the command
// does not tell the direction of a full circle). Invalid when the points are
// collinear (and not such a circle) or all equal.
ArcCircle ThreePointArcCircle(Point2 p1, Point2 p2, Point2 p3);
double ThreePointArcLength(Point2 p1, Point2 p2, Point2 p3);

// The point of the ellipse in the direction `angle` (tenths of a degree) seen
// from its centre, the direction taken before the rotation, as the plotter's
// own current-point rule does.
Point2 EllipsePointAtDirection(const EllipseArcGeometry& e, double angle);
// The parameter angle (radians, unwrapped so that it lies within a quarter turn
// of the direction) that belongs to a direction in tenths of a degree.
double EllipseParameter(const EllipseArcGeometry& e, double angle);
// The point of the ellipse at the parameter angle `phi` (radians), rotated.
// The arc runs from EllipseParameter(startAngle) to EllipseParameter(endAngle):
// its length and its drawing both step along this one function.
Point2 EllipsePointAtParameter(const EllipseArcGeometry& e, double phi);
double EllipseArcLength(const EllipseArcGeometry& e);

double BezierLength(const Point2 p[4]);

double PolylineLength(const std::vector<Point2>& points);
