#include "tools/cut_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The exact factor, not the library's kAngleToRadians: the preview draws and
// measures what the plotter makes of the output's numbers, and no output byte
// depends on it.
constexpr double kTenthDegree = kPi / 1800.0;

double Cross(Point2 o, Point2 a, Point2 b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Into [0, 2 pi).
double PositiveTurn(double a) {
    double r = std::fmod(a, 2 * kPi);
    if (r < 0) r += 2 * kPi;
    return r;
}

}  // namespace

double Distance(Point2 a, Point2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

ArcCircle ThreePointArcCircle(Point2 p1, Point2 p2, Point2 p3) {
    ArcCircle c;
    if (p1.x == p3.x && p1.y == p3.y) {
        // The form a full circle is written in: start, opposite point, start.
        double d = Distance(p1, p2);
        if (d == 0) return c;
        c.valid = true;
        c.centre = {(p1.x + p2.x) / 2, (p1.y + p2.y) / 2};
        c.radius = d / 2;
        c.startAngle = std::atan2(p1.y - c.centre.y, p1.x - c.centre.x);
        c.sweep = 2 * kPi;
        return c;
    }
    double det = 2 * (p1.x * (p2.y - p3.y) + p2.x * (p3.y - p1.y) + p3.x * (p1.y - p2.y));
    double scale = Distance(p1, p2) * Distance(p2, p3) + Distance(p1, p3) * Distance(p1, p3);
    // Points on one line (or nearly, for a radius far beyond the drawing) are a
    // straight cut.
    if (!(std::fabs(det) > 1e-9 * scale)) return c;
    double s1 = p1.x * p1.x + p1.y * p1.y;
    double s2 = p2.x * p2.x + p2.y * p2.y;
    double s3 = p3.x * p3.x + p3.y * p3.y;
    c.centre.x = (s1 * (p2.y - p3.y) + s2 * (p3.y - p1.y) + s3 * (p1.y - p2.y)) / det;
    c.centre.y = (s1 * (p3.x - p2.x) + s2 * (p1.x - p3.x) + s3 * (p2.x - p1.x)) / det;
    c.radius = Distance(c.centre, p1);
    c.startAngle = std::atan2(p1.y - c.centre.y, p1.x - c.centre.x);
    double end = std::atan2(p3.y - c.centre.y, p3.x - c.centre.x);
    if (Cross(p1, p2, p3) > 0) {
        c.sweep = PositiveTurn(end - c.startAngle);
    } else {
        c.sweep = -PositiveTurn(c.startAngle - end);
    }
    c.valid = true;
    return c;
}

double ThreePointArcLength(Point2 p1, Point2 p2, Point2 p3) {
    ArcCircle c = ThreePointArcCircle(p1, p2, p3);
    if (!c.valid) return Distance(p1, p2) + Distance(p2, p3);
    return c.radius * std::fabs(c.sweep);
}

double EllipseParameter(const EllipseArcGeometry& e, double angle) {
    double theta = angle * kTenthDegree;
    double phi = std::atan2(e.rx * std::sin(theta), e.ry * std::cos(theta));
    // The parameter lies in the direction's quadrant: unwrap it next to it so
    // that a sweep over several quarter turns keeps its size and sign.
    return theta + std::remainder(phi - theta, 2 * kPi);
}

Point2 EllipsePointAtParameter(const EllipseArcGeometry& e, double phi) {
    double r = e.rotation * kTenthDegree;
    double ax = e.rx * std::cos(phi);
    double by = e.ry * std::sin(phi);
    return {e.cx + std::cos(r) * ax - std::sin(r) * by, e.cy + std::cos(r) * by + std::sin(r) * ax};
}

Point2 EllipsePointAtDirection(const EllipseArcGeometry& e, double angle) {
    return EllipsePointAtParameter(e, EllipseParameter(e, angle));
}

double EllipseArcLength(const EllipseArcGeometry& e) {
    double p0 = EllipseParameter(e, e.startAngle);
    double p1 = EllipseParameter(e, e.endAngle);
    double sweep = p1 - p0;
    if (!std::isfinite(sweep)) return 0;
    // One chord per degree of the parameter is far below a unit of error for
    // any ellipse a plotter cuts; the count is bounded for absurd sweeps.
    double steps = std::clamp(std::ceil(std::fabs(sweep) / (kPi / 180)), 16.0, 100000.0);
    int n = static_cast<int>(steps);
    double length = 0;
    Point2 prev = EllipsePointAtParameter(e, p0);
    for (int i = 1; i <= n; ++i) {
        Point2 p = EllipsePointAtParameter(e, p0 + sweep * i / n);
        length += Distance(prev, p);
        prev = p;
    }
    return length;
}

namespace {

Point2 BezierPoint(const Point2 p[4], double t) {
    double u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x,
            a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
}

}  // namespace

double BezierLength(const Point2 p[4]) {
    constexpr int kSteps = 256;
    double length = 0;
    Point2 prev = p[0];
    for (int i = 1; i <= kSteps; ++i) {
        Point2 q = BezierPoint(p, static_cast<double>(i) / kSteps);
        length += Distance(prev, q);
        prev = q;
    }
    return length;
}

double PolylineLength(const std::vector<Point2>& points) {
    double length = 0;
    for (size_t i = 1; i < points.size(); ++i) length += Distance(points[i - 1], points[i]);
    return length;
}
