// Reads translated output (the bytes the plotter receives) back into what the
// plotter will do: pages of cuts in cutting order, each with its chain number,
// pen, kind, geometry and the lifted travel before it.
//
// The output's commands are read by their own layouts, not by the input
// tokenizer's scaling: "M x,y[,D x,y,...]" and "D x,y,..." polylines,
// "WPc,x1,y1,x2,y2,x3,y3" three-point arcs (a circle when the first and last
// point coincide), "BZc" with four control points, ")c,cx,cy,rx,ry,start,end,
// rotation" ellipse arcs with the three angles in tenths of a degree, "J n" pen
// selections. The attribute commands ("!", "*", "L", "B", backslash, "Z") and
// every other (echoed) command are skipped. A cut is continuing when it is a
// bare "D" or its digit c is 1: it starts where the previous cut ended and
// belongs to the same chain; every other cut lifts the blade, travels from the
// current point to its start and opens a new chain.
//
// Pages: "TT0," ends a page. Emission writes a page-end that directly follows
// the page's drawing ahead of that drawing, so a "TT0," met on a page without
// cuts ends the page only after the run of cuts that follows it (at the next
// echoed command, the next "TT0," or the end of the data). Every page starts
// with the blade at the origin. Malformed text never fails: what cannot be read
// as a cut is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/cut_geometry.h"

enum class CutKind : int32_t { Line = 0, Arc = 1, Circle = 2, Bezier = 3, Ellipse = 4 };
constexpr int kCutKindCount = 5;
const char* CutKindName(CutKind kind);  // "line", "arc", "circle", "bezier", "ellipse"

struct Cut {
    int32_t chain = 0;  // 1-based number of its chain in the page's cutting order
    int32_t pen = 0;    // the pen selected when it is cut (0 before any "J")
    CutKind kind = CutKind::Line;
    bool continuing = false;
    // Line: every point cut, the start included (a continuing line starts at the
    // point where the previous cut ended). Arc, Circle: the three points.
    // Bezier: the four control points. Ellipse: start and end points.
    std::vector<Point2> points;
    EllipseArcGeometry ellipse;  // Ellipse only
    Point2 start;
    Point2 end;
    double length = 0;
    double travel = 0;  // lifted travel to its start; 0 when continuing
};

struct OutputPage {
    std::vector<Cut> cuts;  // in cutting order
    int32_t chainCount = 0;
    int32_t liftCount = 0;  // cuts that are not continuing
    int32_t kindCount[kCutKindCount] = {};
    double cutLength = 0;
    double travel = 0;
};

struct OutputReading {
    std::vector<OutputPage> pages;
};

OutputReading ReadOutput(const uint8_t* data, size_t length);
