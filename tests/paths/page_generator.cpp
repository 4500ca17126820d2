#include "tests/paths/page_generator.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <utility>

namespace {

// Store units between grid lines (10 plotter units). The figures of a page sit
// on a few dozen grid lines, so equal distances and equal costs abound.
constexpr int32_t kGrid = 100;
constexpr int32_t kExtent = 8;  // grid lines either side of the origin

// Distances, in store units, of an end from the point it is meant to meet:
// exactly at the join tolerance of SamePoint 0, 1, 2, 5 and 20 (1, 11, 21, 51,
// 201, the last also the tolerance of the ordering's joins) and one unit past
// each. 0 twice: ends that coincide are the common case.
constexpr int32_t kGaps[] = {0, 0, 1, 2, 11, 12, 21, 22, 51, 52, 201, 202};
// How far an inner box's side lies inside its outer box's side: negative pokes
// out. The nesting slack is 30, so -30 still counts as enclosed and -31 not.
constexpr int32_t kSlackSides[] = {-31, -30, -29, 0, 0, 1, 15, 29, 30, 31};
// Margins of an inner box that add up to the size condition's bound (30) and
// one either side of it: the box is larger by exactly that much.
constexpr int32_t kSizeSums[] = {29, 30, 31};

struct Pt {
    int64_t x = 0, y = 0;
};
Pt operator+(Pt a, Pt b) {
    return {a.x + b.x, a.y + b.y};
}
Pt operator-(Pt a, Pt b) {
    return {a.x - b.x, a.y - b.y};
}
bool operator==(Pt a, Pt b) {
    return a.x == b.x && a.y == b.y;
}

struct Window {
    int32_t lowX, lowY, highX, highY;
};

struct Box {
    int64_t x0, y0, x1, y1;
};

struct Gen {
    std::mt19937 rng;
    JobPlan plan;
    std::vector<std::string> out;
    std::vector<Pt> ends;  // where earlier figures of the page begin and end
    std::vector<Window> windows;
    std::vector<std::string> lineTypes;
    Pt origin;  // added to every point written
};

uint32_t Below(Gen& g, uint32_t n) {
    return n == 0 ? 0 : g.rng() % n;
}
bool Chance(Gen& g, uint32_t percent) {
    return g.rng() % 100 < percent;
}
int64_t Between(Gen& g, int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(Below(g, static_cast<uint32_t>(hi - lo + 1)));
}
// Fisher-Yates with this generator's own draws: std::shuffle's order differs
// between standard libraries.
template <typename T>
void Shuffle(Gen& g, std::vector<T>& v) {
    for (size_t i = v.size(); i > 1; --i) {
        std::swap(v[i - 1], v[Below(g, static_cast<uint32_t>(i))]);
    }
}

template <typename T, size_t N>
T PickOf(Gen& g, const T (&table)[N]) {
    return table[Below(g, N)];
}

// A store value as plotter-unit text that the tokenizer reads back exactly
// (one decimal: tenths are store units).
std::string Num(int64_t v) {
    v = std::clamp<int64_t>(v, -2147483647, 2147483647);
    std::string s = v < 0 ? "-" : "";
    const int64_t a = v < 0 ? -v : v;
    s += std::to_string(a / 10);
    if (a % 10 != 0) s += "." + std::to_string(a % 10);
    return s;
}

void Emit(Gen& g, std::string text) {
    // Mostly one command a line; a blank also ends a number and a command.
    text += Chance(g, 80) ? "\n" : " ";
    g.out.push_back(std::move(text));
}

std::string XY(const Gen& g, Pt p) {
    return Num(p.x + g.origin.x) + "," + Num(p.y + g.origin.y);
}

void NoteEnd(Gen& g, Pt p) {
    if (g.origin.x == 0 && g.origin.y == 0) g.ends.push_back(p);
}

// ---- Distances -----------------------------------------------------------

int64_t Approx(int64_t dx, int64_t dy) {
    dx = std::llabs(dx);
    dy = std::llabs(dy);
    const int64_t big = std::max(dx, dy);
    const int64_t small = std::min(dx, dy);
    const int64_t quarter = big / 4;
    return small > quarter ? big + (small - quarter) / 2 : big;
}

// Every (dx, dy) with 0 <= dy <= dx whose distance estimate is exactly d.
const std::vector<Pt>& VectorsAt(int32_t d) {
    static std::vector<std::vector<Pt>> table(kGaps[std::size(kGaps) - 1] + 1);
    std::vector<Pt>& found = table[static_cast<size_t>(d)];
    if (found.empty()) {
        for (int64_t dx = 0; dx <= d; ++dx) {
            for (int64_t dy = 0; dy <= dx; ++dy) {
                if (Approx(dx, dy) == d) found.push_back({dx, dy});
            }
        }
    }
    return found;
}

// An offset whose distance estimate is exactly d, along an axis half of the
// time, else in any direction the estimate allows.
Pt OffsetAt(Gen& g, int32_t d) {
    Pt v{d, 0};
    if (Chance(g, 50)) {
        const std::vector<Pt>& all = VectorsAt(d);
        v = all[Below(g, static_cast<uint32_t>(all.size()))];
    }
    if (Chance(g, 50)) std::swap(v.x, v.y);
    if (Chance(g, 50)) v.x = -v.x;
    if (Chance(g, 50)) v.y = -v.y;
    return v;
}

Pt Gap(Gen& g) {
    return OffsetAt(g, PickOf(g, kGaps));
}

Pt GridPoint(Gen& g, int64_t extent = kExtent) {
    return {Between(g, -extent, extent) * kGrid, Between(g, -extent, extent) * kGrid};
}

// An end of an earlier figure of the page, or a grid point.
Pt Anchor(Gen& g) {
    if (!g.ends.empty() && g.origin.x == 0 && Chance(g, 45)) {
        return g.ends[Below(g, static_cast<uint32_t>(g.ends.size()))];
    }
    return GridPoint(g);
}

// ---- Attributes and other commands -----------------------------------------

void PenCommand(Gen& g) {
    // Mostly a few pens, so that figures of one pen meet; now and then a high
    // pen, or a number that is no pen at all.
    static const int32_t kPens[] = {0, 1, 1, 2, 2, 3, 15, 20, -1};
    Emit(g, "J" + std::to_string(PickOf(g, kPens)));
}

void WindowCommand(Gen& g) {
    const Window& w = g.windows[Below(g, static_cast<uint32_t>(g.windows.size()))];
    const uint32_t which = Below(g, 10);
    if (which != 0) Emit(g, "\\" + Num(w.lowX) + "," + Num(w.lowY));
    if (which != 1) Emit(g, "Z" + Num(w.highX) + "," + Num(w.highY));
}

void LineTypeCommand(Gen& g) {
    switch (Below(g, 4)) {
        case 0:
        case 1:
            Emit(g, g.lineTypes[Below(g, static_cast<uint32_t>(g.lineTypes.size()))]);
            return;
        case 2:
            Emit(g, "L" + std::to_string(Below(g, 7)));
            return;
        default:
            Emit(g, "B" + std::to_string(Below(g, 40)));
    }
}

void PenSettingCommand(Gen& g) {
    if (Chance(g, 50)) {
        std::string s = "!" + std::to_string(Below(g, 30));
        if (Chance(g, 50)) s += "," + std::to_string(Below(g, 20));
        Emit(g, s);
    } else {
        Emit(g, "*" + std::to_string(Below(g, 30)) + "," + std::to_string(Below(g, 30)) + "," +
                    std::to_string(Below(g, 20)));
    }
}

void EchoedCommand(Gen& g) {
    static const char* const kEchoed[] = {"H", "IN", "PU", "SP1", "VS10", "H"};
    Emit(g, PickOf(g, kEchoed));
}

// One attribute change (or an echoed command) with the given chance.
void MaybeAttribute(Gen& g, uint32_t percent) {
    if (!Chance(g, percent)) return;
    switch (Below(g, 9)) {
        case 0:
        case 1:
            PenCommand(g);
            return;
        case 2:
        case 3:
            WindowCommand(g);
            return;
        case 4:
        case 5:
            LineTypeCommand(g);
            return;
        case 6:
            PenSettingCommand(g);
            return;
        default:
            EchoedCommand(g);
    }
}

// Between the "D"s of one path: a changed window or line type, which closes the
// open segment after the change was entered (a window change then decides which
// chains the segment may join), or an "H" that begins a new path where the pen
// stands.
void MaybeBreak(Gen& g, uint32_t percent) {
    if (!Chance(g, percent)) return;
    switch (Below(g, 5)) {
        case 0:
        case 1:
            WindowCommand(g);
            return;
        case 2:
            LineTypeCommand(g);
            return;
        case 3:
            Emit(g, "H");
            return;
        default:
            PenSettingCommand(g);
    }
}

// ---- Paths -----------------------------------------------------------------

void Move(Gen& g, Pt p) {
    Emit(g, "M" + XY(g, p));
}

void DrawList(Gen& g, const std::vector<Pt>& points, size_t from, size_t to) {
    std::string s = "D";
    for (size_t i = from; i < to; ++i) {
        if (i > from) s += Chance(g, 85) ? "," : " ";
        s += XY(g, points[i]);
    }
    Emit(g, s);
}

// A path through the points: a move to the first, then the rest in one or more
// "D"s, with attribute changes between them now and then.
void Path(Gen& g, const std::vector<Pt>& points, uint32_t breakPercent) {
    if (points.size() < 2) return;
    Move(g, points[0]);
    size_t i = 1;
    while (i < points.size()) {
        const size_t n =
            Chance(g, 50) ? points.size() - i : 1 + Below(g, uint32_t(points.size() - i));
        DrawList(g, points, i, i + n);
        i += n;
        if (i < points.size()) MaybeBreak(g, breakPercent);
    }
    NoteEnd(g, points.front());
    NoteEnd(g, points.back());
}

// Points along the loop of a figure, with grid midpoints added on some edges so
// that a figure can be cut into more pieces.
std::vector<Pt> Subdivided(Gen& g, const std::vector<Pt>& loop) {
    std::vector<Pt> out;
    for (size_t i = 0; i < loop.size(); ++i) {
        out.push_back(loop[i]);
        if (i + 1 < loop.size() && Chance(g, 30)) {
            const Pt mid{(loop[i].x + loop[i + 1].x) / 2, (loop[i].y + loop[i + 1].y) / 2};
            if (!(mid == loop[i]) && !(mid == loop[i + 1])) out.push_back(mid);
        }
    }
    return out;
}

// A figure drawn in pieces: the path through the points (closed back to its
// first point when `closed`) is cut at some vertices; pieces are drawn back to
// front now and then and in shuffled order, and an end of a piece may sit a
// tolerance's distance (or one unit more) away from where its neighbour ends,
// so that attaching and joining meet every case and reversal.
void PiecedFigure(Gen& g, std::vector<Pt> loop, bool closed, uint32_t breakPercent) {
    if (closed) {
        std::rotate(loop.begin(), loop.begin() + Below(g, uint32_t(loop.size())), loop.end());
        loop.push_back(loop.front());
    }
    loop = Subdivided(g, loop);
    std::vector<std::vector<Pt>> pieces;
    std::vector<Pt> piece{loop[0]};
    for (size_t i = 1; i < loop.size(); ++i) {
        piece.push_back(loop[i]);
        if (i + 1 < loop.size() && Chance(g, 45)) {
            pieces.push_back(piece);
            piece = {loop[i]};
        }
    }
    pieces.push_back(piece);
    for (auto& p : pieces) {
        if (Chance(g, 40)) p.front() = p.front() + Gap(g);
        if (Chance(g, 20)) p.back() = p.back() + Gap(g);
        if (Chance(g, 50)) std::reverse(p.begin(), p.end());
    }
    if (Chance(g, 70)) Shuffle(g, pieces);
    for (const auto& p : pieces) {
        if (Chance(g, 8)) PenCommand(g);  // a piece of another pen joins nothing of these
        Path(g, p, breakPercent);
    }
}

std::vector<Pt> Rectangle(const Box& b) {
    return {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
}

// The corners of a polygon on the grid, counter-clockwise or not.
std::vector<Pt> Polygon(Gen& g) {
    switch (Below(g, 4)) {
        case 0: {
            const Pt a = Anchor(g);
            const int64_t w = Between(g, 1, 6) * kGrid * (Chance(g, 50) ? 1 : -1);
            const int64_t h = Between(g, 1, 6) * kGrid * (Chance(g, 50) ? 1 : -1);
            return {a, {a.x + w, a.y}, {a.x + w, a.y + h}, {a.x, a.y + h}};
        }
        case 1: {
            // Its four corners cost the same from its centre and, centred on the
            // origin, from where the search begins.
            const Pt c = Chance(g, 30) ? Pt{} : GridPoint(g, 4);
            const int64_t r = Between(g, 1, 5) * kGrid;
            return {{c.x + r, c.y}, {c.x, c.y + r}, {c.x - r, c.y}, {c.x, c.y - r}};
        }
        case 2: {
            const Pt a = Anchor(g);
            Pt b = GridPoint(g);
            while (b == a) b = GridPoint(g);
            Pt c = GridPoint(g);
            while (c == a || c == b) c = GridPoint(g);
            return {a, b, c};
        }
        default: {
            std::vector<Pt> z{Anchor(g)};
            for (int i = Between(g, 2, 6); i > 0; --i) {
                Pt step = Chance(g, 50) ? Pt{Between(g, -3, 3) * kGrid, 0}
                                        : Pt{0, Between(g, -3, 3) * kGrid};
                if (step == Pt{}) step = {kGrid, kGrid};
                z.push_back(z.back() + step);
            }
            return z;
        }
    }
}

void PolygonFigure(Gen& g) {
    std::vector<Pt> corners = Polygon(g);
    const bool closed = Chance(g, 75);
    if (Chance(g, 35)) {
        // Drawn in one go, closed exactly or within a gap of its start.
        if (closed) corners.push_back(corners.front() + (Chance(g, 50) ? Pt{} : Gap(g)));
        Path(g, corners, 10);
        return;
    }
    PiecedFigure(g, corners, closed, 10);
}

// ---- Curves ----------------------------------------------------------------

std::string Angle(int64_t tenthsOfDegree) {
    return std::to_string(tenthsOfDegree);
}

void ArcCommand(Gen& g, Pt c, int64_t r, int64_t from, int64_t to) {
    Emit(g, "W" + XY(g, c) + "," + Num(r) + ",0," + Angle(from) + "," + Angle(to));
}

void EllipseCommand(Gen& g, int32_t connect, Pt c, int64_t a, int64_t b, int64_t from, int64_t to,
                    int64_t rotation) {
    Emit(g, ")" + std::to_string(connect) + "," + XY(g, c) + "," + Num(a) + "," + Num(b) + "," +
                Angle(from) + "," + Angle(to) + "," + Angle(rotation));
}

void BezierCommand(Gen& g, int32_t connect, Pt p0, Pt p1, Pt p2, Pt p3) {
    Emit(g, "BZ" + std::to_string(connect) + "," + XY(g, p0) + "," + XY(g, p1) + "," + XY(g, p2) +
                "," + XY(g, p3));
}

// A ring about a centre made of quarter pieces between its four axis points,
// each a Polyline (straight or over a corner), a circular arc (when both radii
// agree), a Bezier or an ellipse arc, drawn either way round and in any order.
// Every piece starts at an axis point, so the ring's entry candidates often
// cost the same.
void MixedRing(Gen& g) {
    const Pt c = Chance(g, 25) ? Pt{} : GridPoint(g, 5);
    const int64_t a = Between(g, 1, 5) * kGrid;
    const int64_t b = Chance(g, 50) ? a : Between(g, 1, 5) * kGrid;
    const Pt axis[4] = {{c.x + a, c.y}, {c.x, c.y + b}, {c.x - a, c.y}, {c.x, c.y - b}};
    std::vector<int> quarters{0, 1, 2, 3};
    if (Chance(g, 15)) quarters.erase(quarters.begin() + Below(g, 4));  // left open
    if (Chance(g, 60)) Shuffle(g, quarters);
    for (int q : quarters) {
        Pt from = axis[q];
        Pt to = axis[(q + 1) % 4];
        int64_t angleFrom = q * 900;
        int64_t angleTo = (q + 1) * 900;
        if (Chance(g, 50)) {
            std::swap(from, to);
            std::swap(angleFrom, angleTo);
        }
        MaybeBreak(g, 6);
        switch (Below(g, 4)) {
            case 0: {
                std::vector<Pt> line{from};
                if (Chance(g, 50)) line.push_back({to.x, from.y});
                line.push_back(to);
                Path(g, line, 0);
                break;
            }
            case 1:
                if (a == b) {
                    ArcCommand(g, c, a, angleFrom, angleTo);
                    break;
                }
                [[fallthrough]];
            case 2: {
                const Pt third{(to.x - from.x) / 3, (to.y - from.y) / 3};
                const Pt bend = Chance(g, 50) ? Pt{} : Pt{third.y, -third.x};
                BezierCommand(g, Chance(g, 20) ? 1 : 0, from, from + third + bend,
                              to - third + bend, to);
                break;
            }
            default:
                EllipseCommand(g, Chance(g, 15) ? 1 : 0, c, a, b, angleFrom, angleTo,
                               Chance(g, 10) ? 900 * Between(g, 1, 3) : 0);
        }
        NoteEnd(g, from);
        NoteEnd(g, to);
    }
}

// A full circle, whose stored start (angle 0) is often an end of an earlier
// figure or a corner of the grid, at the same cost as other entries.
void CircleFigure(Gen& g) {
    const int64_t r = Between(g, 1, 4) * kGrid + (Chance(g, 20) ? PickOf(g, kGaps) : 0);
    const Pt start = Anchor(g);
    const Pt c{start.x - r, start.y};
    const int64_t from = Chance(g, 70) ? 0 : Between(g, -3600, 3600);
    const int64_t sweep = Chance(g, 80) ? 3600 : Between(g, 3600, 7200);
    ArcCommand(g, c, r, from, from + sweep);
    NoteEnd(g, start);
}

// An arc or ellipse arc on its own: an open chain whose ends may meet others.
void LoneCurve(Gen& g) {
    const Pt c = GridPoint(g, 5);
    const int64_t r = Between(g, 1, 4) * kGrid;
    const int64_t from = 900 * Between(g, -4, 4);
    const int64_t to = from + 900 * Between(g, -3, 3) + (Chance(g, 20) ? 450 : 0);
    if (Chance(g, 50)) {
        ArcCommand(g, c, r, from, to);
    } else {
        EllipseCommand(g, Chance(g, 30) ? 1 : 0, c, r, r + kGrid * Between(g, 0, 2), from, to, 0);
    }
}

// ---- Nesting ---------------------------------------------------------------

// A box inside `outer`: its sides lie inside by a few grid lines, or exactly at
// the slack (inside or poking out by 30, 31), or with margins that add up to the
// size condition's bound.
Box InnerBox(Gen& g, const Box& outer) {
    const int64_t w = outer.x1 - outer.x0;
    const int64_t h = outer.y1 - outer.y0;
    int64_t m[4];
    const uint32_t how = Below(g, 3);
    for (int64_t& side : m) {
        if (how == 0) {
            side = Between(g, 0, std::max<int64_t>(0, std::min(w, h) / kGrid / 3)) * kGrid;
        } else {
            side = PickOf(g, kSlackSides);
        }
    }
    if (how == 2) {
        const int64_t sum = PickOf(g, kSizeSums);
        const int64_t first = Between(g, 0, sum);
        m[0] = first;
        m[2] = sum - first;
        m[1] = 0;
        m[3] = 0;
        if (Chance(g, 50)) {
            std::swap(m[0], m[1]);
            std::swap(m[2], m[3]);
        }
    }
    Box inner{outer.x0 + m[0], outer.y0 + m[1], outer.x1 - m[2], outer.y1 - m[3]};
    if (inner.x1 <= inner.x0) inner.x1 = inner.x0 + 1;
    if (inner.y1 <= inner.y0) inner.y1 = inner.y0 + 1;
    return inner;
}

void BoxFigure(Gen& g, const Box& b) {
    const int64_t w = b.x1 - b.x0;
    const int64_t h = b.y1 - b.y0;
    switch (Below(g, 6)) {
        case 0:
        case 1: {
            // One Polyline ring from a corner.
            std::vector<Pt> r = Rectangle(b);
            std::rotate(r.begin(), r.begin() + Below(g, 4), r.end());
            if (Chance(g, 50)) std::reverse(r.begin(), r.end());
            r.push_back(r.front());
            Path(g, r, 5);
            return;
        }
        case 2:
        case 3:
            PiecedFigure(g, Rectangle(b), true, 5);
            return;
        case 4: {
            // A circle touching the box's sides: its box is the disc.
            const int64_t r = std::min(w, h) / 2;
            if (r < 1) break;
            ArcCommand(g, {b.x0 + w / 2, b.y0 + h / 2}, r, 0, 3600);
            return;
        }
        default: {
            // An ellipse through the box's side midpoints, in quarters.
            const Pt c{b.x0 + w / 2, b.y0 + h / 2};
            for (int q = 0; q < 4; ++q) {
                EllipseCommand(g, 0, c, w / 2, h / 2, q * 900, (q + 1) * 900, 0);
            }
            return;
        }
    }
    PiecedFigure(g, Rectangle(b), true, 5);
}

// Figures in figures, up to four deep, drawn in any order; now and then a box
// that lies within its outer box and is larger than the next by 30 or less, so
// that the later of two near-equal boxes becomes the parent.
void NestedFigures(Gen& g) {
    const Pt a = GridPoint(g, 6);
    Box outer{a.x, a.y, a.x + Between(g, 4, 10) * kGrid, a.y + Between(g, 4, 10) * kGrid};
    std::vector<Box> boxes{outer};
    for (int depth = static_cast<int>(Between(g, 1, 3)); depth > 0; --depth) {
        Box inner = InnerBox(g, boxes.back());
        boxes.push_back(inner);
        if (Chance(g, 30)) boxes.push_back(InnerBox(g, inner));  // a sibling or a twin
    }
    if (Chance(g, 25)) {
        // A twin of the outer box, within it by the slack and a little smaller.
        const int64_t s = PickOf(g, kSizeSums);
        boxes.push_back({outer.x0 + s / 2, outer.y0, outer.x1 - (s - s / 2), outer.y1});
    }
    if (Chance(g, 70)) Shuffle(g, boxes);
    for (const Box& b : boxes) {
        MaybeAttribute(g, 10);
        BoxFigure(g, b);
    }
}

// ---- Junctions -------------------------------------------------------------

// Open paths whose ends gather about one point, all at the same distance, at
// tolerance distances or within 1 of it, drawn towards it or away from it: ties
// between chains and between a chain's start and end decide what joins.
void Junction(Gen& g) {
    const Pt hub = Anchor(g);
    const int32_t d = PickOf(g, kGaps);
    // A knot: every end within 1 of the hub, where distances 0 and 1 rank equal.
    const bool knot = Chance(g, 25);
    const bool sameDistance = Chance(g, 60);
    for (int arm = static_cast<int>(Between(g, 2, 6)); arm > 0; --arm) {
        const int32_t at = knot           ? static_cast<int32_t>(Below(g, 2))
                           : sameDistance ? d
                                          : PickOf(g, kGaps);
        const Pt near = hub + OffsetAt(g, at);
        std::vector<Pt> path{near};
        for (int i = static_cast<int>(Between(g, 1, 3)); i > 0; --i) {
            Pt next = GridPoint(g);
            if (next == path.back()) next = next + Pt{kGrid, 0};
            path.push_back(next);
        }
        if (Chance(g, 50)) std::reverse(path.begin(), path.end());
        if (Chance(g, 10)) MaybeAttribute(g, 100);
        // In a knot, windows change between arms and inside them: a segment
        // closed under another window than its own starts a chain whose end may
        // meet ends of its window that it was never tested against.
        if (knot && Chance(g, 40)) WindowCommand(g);
        Path(g, path, knot ? 40 : 5);
    }
}

// A path of steps shorter than the tolerance (held back, or appended once they
// add up), with moves that land within reach of where the last line ended.
void Jitter(Gen& g) {
    Pt p = Anchor(g);
    Move(g, p);
    for (int i = static_cast<int>(Between(g, 3, 10)); i > 0; --i) {
        p = p + (Chance(g, 70) ? Gap(g) : Pt{Between(g, -2, 2) * kGrid, Between(g, -2, 2) * kGrid});
        if (Chance(g, 25)) {
            Move(g, p + Gap(g));
        } else {
            Emit(g, "D" + XY(g, p));
        }
    }
    NoteEnd(g, p);
}

// ---- The job ---------------------------------------------------------------

void Figure(Gen& g) {
    const bool far = g.plan.farOut && Chance(g, 8);
    if (far) {
        // Near the ends of the int32 range, where the arithmetic of any index
        // must not overflow.
        static const int64_t kFar[] = {-2147480000, -1073741824, 1073741824, 2147480000};
        g.origin = {PickOf(g, kFar), PickOf(g, kFar)};
    }
    switch (Below(g, 16)) {
        case 0:
        case 1:
        case 2:
        case 3:
            PolygonFigure(g);
            break;
        case 4:
        case 5:
        case 6:
            MixedRing(g);
            break;
        case 7:
            CircleFigure(g);
            break;
        case 8:
            LoneCurve(g);
            break;
        case 9:
        case 10:
        case 11:
            NestedFigures(g);
            break;
        case 12:
        case 13:
            Junction(g);
            break;
        default:
            Jitter(g);
    }
    g.origin = {};
}

// Pools of windows and user-defined line types in which many entries differ
// from an earlier one in a single value: a table that matched entries on part of
// their fields, or on a hash alone, would give them one index.
void MakePools(Gen& g) {
    for (int32_t i = 0; i < std::max(1, g.plan.windowPool); ++i) {
        if (!g.windows.empty() && Chance(g, 50)) {
            Window w = g.windows[Below(g, static_cast<uint32_t>(g.windows.size()))];
            int32_t* fields[] = {&w.lowX, &w.lowY, &w.highX, &w.highY};
            *fields[Below(g, 4)] += static_cast<int32_t>(Between(g, 1, 3)) * kGrid;
            g.windows.push_back(w);
            continue;
        }
        const int32_t lx = static_cast<int32_t>(Between(g, -20, 5)) * kGrid;
        const int32_t ly = static_cast<int32_t>(Between(g, -20, 5)) * kGrid;
        g.windows.push_back({lx, ly, lx + static_cast<int32_t>(Between(g, 1, 40)) * kGrid,
                             ly + static_cast<int32_t>(Between(g, 1, 40)) * kGrid});
    }
    // The window of a page that set none, entered anew: a distinct index.
    if (Chance(g, 50)) g.windows.push_back({-9999, -9999, 99999, 99999});
    std::vector<std::vector<int64_t>> types;
    for (int32_t i = 0; i < std::max(1, g.plan.lineTypePool); ++i) {
        std::vector<int64_t> t{static_cast<int64_t>(Below(g, 6)), Between(g, 1, 90),
                               Between(g, 1, 90), Between(g, 0, 90)};
        if (!types.empty() && Chance(g, 50)) {
            // Type 1 keeps no third value: such a twin is the same entry.
            t = types[Below(g, static_cast<uint32_t>(types.size()))];
            t[1 + Below(g, 3)] += Between(g, 1, 5);
        }
        types.push_back(t);
        g.lineTypes.push_back("L100," + std::to_string(t[0]) + "," + Num(t[1]) + "," + Num(t[2]) +
                              "," + Num(t[3]));
    }
}

// ---- A page that fills the arrays ------------------------------------------

// The i-th point of a path that snakes across rows of 60 grid points.
Pt SnakePoint(int64_t i, Pt origin) {
    const int64_t row = i / 60;
    const int64_t column = row % 2 == 0 ? i % 60 : 59 - i % 60;
    return {origin.x + column * kGrid, origin.y + row * kGrid};
}

using Piece = std::pair<Pt, Pt>;

void DrawPieces(Gen& g, std::vector<Piece> pieces) {
    Shuffle(g, pieces);
    for (Piece& p : pieces) {
        if (Chance(g, 50)) std::swap(p.first, p.second);
        Move(g, p.first);
        Emit(g, "D" + XY(g, p.second));
    }
}

// Every other piece of a snaking path first (each a chain of its own), then the
// pieces between them in shuffled order and either direction (each attaching to
// one chain and absorbing the next). Some of the pieces between are held back
// and returned, so that the path stays in many open chains until they are
// drawn.
std::vector<Piece> SnakeInPieces(Gen& g, int64_t pieces, Pt origin, uint32_t holdBackPercent) {
    for (int64_t k = 0; k < pieces; k += 2) {
        Move(g, SnakePoint(k, origin));
        Emit(g, "D" + XY(g, SnakePoint(k + 1, origin)));
    }
    std::vector<Piece> between;
    std::vector<Piece> held;
    for (int64_t k = 1; k + 1 < pieces; k += 2) {
        const Piece p{SnakePoint(k, origin), SnakePoint(k + 1, origin)};
        (Chance(g, holdBackPercent) ? held : between).push_back(p);
    }
    DrawPieces(g, between);
    return held;
}

// Closed squares of one segment each, a ring at once, over all 16 pens.
void Squares(Gen& g, int64_t count, Pt origin) {
    for (int64_t i = 0; i < count; ++i) {
        if (i % 64 == 0) Emit(g, "J" + std::to_string(Below(g, 16)));
        const Pt a{origin.x + (i % 100) * 2 * kGrid, origin.y - (i / 100) * 2 * kGrid};
        Move(g, a);
        Emit(g, "D" + XY(g, a + Pt{kGrid, 0}) + "," + XY(g, a + Pt{kGrid, kGrid}) + "," +
                    XY(g, a + Pt{0, kGrid}) + "," + XY(g, a));
    }
}

void CompactionPage(Gen& g) {
    // 3000 chains, most of them absorbed, the path left in about 150 open
    // chains; then rings until the array of 8096 chains is full and compacted,
    // which moves the open chains; then the held-back pieces join the chains
    // that moved. Then the same again, past 16384 segments, where the chain
    // array is compacted once more and grows.
    // The squares change pens; the paths are all drawn with pen 1.
    Emit(g, "J1");
    std::vector<Piece> held = SnakeInPieces(g, 6000, {0, 0}, 5);
    Squares(g, 5200, {0, -2 * kGrid});
    Emit(g, "J1");
    DrawPieces(g, held);
    held = SnakeInPieces(g, 1200, {0, 200 * kGrid}, 5);
    Squares(g, 4000, {30000, -2 * kGrid});
    Emit(g, "J1");
    DrawPieces(g, held);
}

}  // namespace

std::vector<std::string> GenerateJob(uint32_t seed, const JobPlan& plan) {
    Gen g;
    g.rng.seed(seed);
    g.plan = plan;
    MakePools(g);
    if (plan.compaction) {
        CompactionPage(g);
        return g.out;
    }
    if (Chance(g, 50)) EchoedCommand(g);
    if (plan.snakePieces > 0) {
        DrawPieces(g, SnakeInPieces(g, plan.snakePieces, {-3000, 1000}, 10));
    }
    for (int32_t page = 0; page < plan.pages; ++page) {
        if (page > 0) {
            Emit(g, "TT0");
            g.ends.clear();
        }
        for (int32_t f = 0; f < plan.figures; ++f) {
            MaybeAttribute(g, 45);
            if (Chance(g, 2)) Emit(g, "TT1");  // the page-end text, without a page end
            Figure(g);
        }
        if (Chance(g, 30)) EchoedCommand(g);
    }
    return g.out;
}

std::string JobText(const std::vector<std::string>& commands) {
    std::string text;
    for (const std::string& c : commands) text += c;
    return text;
}
