#include "bench/page_generators.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>

namespace {

// Lengths below are in plotter units; the text carries tenths, the resolution
// of the store, so that coordinates are read back exactly.
constexpr int64_t kTenths = 10;

// splitmix64: its whole sequence is fixed by the seed, unlike the standard
// distributions, whose results differ between libraries.
struct Random {
    uint64_t s;
    uint64_t Next() {
        uint64_t z = (s += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // 0 .. n - 1
    int64_t Below(int64_t n) { return static_cast<int64_t>(Next() % static_cast<uint64_t>(n)); }
    // [0, 1)
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
};

// A coordinate in tenths, written in plotter units: 123 as "12.3", 120 as "12".
void AppendTenths(std::string& text, int64_t tenths) {
    if (tenths < 0) {
        text += '-';
        tenths = -tenths;
    }
    text += std::to_string(tenths / kTenths);
    if (tenths % kTenths != 0) {
        text += '.';
        text += static_cast<char>('0' + tenths % kTenths);
    }
}

void AppendPoint(std::string& text, int64_t x, int64_t y) {
    AppendTenths(text, x);
    text += ',';
    AppendTenths(text, y);
}

void AppendMove(std::string& text, int64_t x, int64_t y) {
    text += 'M';
    AppendPoint(text, x, y);
    text += ' ';
}

// One "D" through the points given as x, y pairs.
void AppendDraw(std::string& text, std::initializer_list<int64_t> xy) {
    text += 'D';
    bool first = true;
    for (int64_t v : xy) {
        if (!first) text += ',';
        AppendTenths(text, v);
        first = false;
    }
    text += ' ';
}

// A square drawn as one closed line from its lower-left corner.
void AppendSquare(std::string& text, int64_t x, int64_t y, int64_t side) {
    AppendMove(text, x, y);
    AppendDraw(text, {x + side, y, x + side, y + side, x, y + side, x, y});
}

// A full circle; the store begins it at angle 0, at (cx + r, cy).
void AppendCircle(std::string& text, int64_t cx, int64_t cy, int64_t radius) {
    text += 'W';
    AppendPoint(text, cx, cy);
    text += ',';
    AppendTenths(text, radius);
    text += ",0,0,3600 ";
}

// Cells on a square grid, so that the page stays within plotter coordinates.
int64_t GridSide(int64_t figures) {
    int64_t side = 1;
    while (side * side < figures) ++side;
    return side;
}

// The cell of the i-th figure: a scattered creation order, so that the nearest
// next figure is rarely the next one created (7919 is prime: a permutation of
// the cells as long as the side is no multiple of it).
int64_t ScatteredCell(int64_t i, int64_t side) {
    return (i * 7919) % (side * side);
}

// Segments 5 units long at random positions and angles, on a square sheet
// whose side grows with the square root of their number: the density, one
// segment per 30 x 30 units, stays the same at every size. That is dense for
// the 20-unit join distance of ordering: of 20,000 segments about 8,000
// chains remain, some of one segment, some of many.
std::string SegmentsAtDensity(int64_t figures, double spacing) {
    constexpr int64_t kLength = 5 * kTenths;
    const auto sheet =
        static_cast<int64_t>(std::llround(spacing * std::sqrt(static_cast<double>(figures)))) *
        kTenths;
    Random random{0x5E6D3A1Bu};
    std::string text = "IN ";
    for (int64_t i = 0; i < figures; ++i) {
        const int64_t x = random.Below(sheet);
        const int64_t y = random.Below(sheet);
        const double angle = random.Unit() * 2 * std::numbers::pi;
        AppendMove(text, x, y);
        AppendDraw(text, {x + std::llround(kLength * std::cos(angle)),
                          y + std::llround(kLength * std::sin(angle))});
    }
    return text;
}

std::string RandomSegments(int64_t figures) {
    return SegmentsAtDensity(figures, 30.0);
}

// The same at one segment per 3 x 3 units: every end has hundreds of others
// within ordering's join distance of 20 units.
std::string DenseSegments(int64_t figures) {
    return SegmentsAtDensity(figures, 3.0);
}

// Circles of a rhinestone sheet: stones of radius 10 units in offset rows, 30
// units apart, their creation order scattered as a design's stones come.
// Every start point is 30 units from its neighbours in the row: many ties.
std::string Circles(int64_t figures) {
    constexpr int64_t kPitch = 30 * kTenths;
    constexpr int64_t kRowPitch = 26 * kTenths;
    constexpr int64_t kRadius = 10 * kTenths;
    const int64_t side = GridSide(figures);
    std::string text = "IN ";
    for (int64_t i = 0; i < figures; ++i) {
        const int64_t cell = ScatteredCell(i, side);
        const int64_t row = cell / side;
        const int64_t shift = row % 2 == 1 ? kPitch / 2 : 0;
        AppendCircle(text, kPitch + (cell % side) * kPitch + shift, kPitch + row * kRowPitch,
                     kRadius);
    }
    return text;
}

// One figure in a cell of 55 units, all within 30 units of the cell's corner,
// so that no two figures come within the 20-unit join distance of ordering:
// kind 0 a square, 1 a circle, 2 an open zigzag (its ends 28 units apart, so
// it stays open).
void AppendMixedFigure(std::string& text, Random& random, int64_t x, int64_t y, int64_t kind) {
    if (kind == 0) {
        AppendSquare(text, x + random.Below(5 * kTenths), y + random.Below(5 * kTenths),
                     (5 + random.Below(21)) * kTenths);
    } else if (kind == 1) {
        const int64_t radius = (3 + random.Below(10)) * kTenths;
        AppendCircle(text, x + 15 * kTenths, y + 15 * kTenths, radius);
    } else {
        AppendMove(text, x, y + random.Below(300));
        AppendDraw(text, {x + 14 * kTenths, y + random.Below(300), x + 28 * kTenths,
                          y + random.Below(300)});
    }
}

// Squares, circles and open lines of random sizes, in a scattered order.
std::string MixedFigures(int64_t figures) {
    constexpr int64_t kPitch = 55 * kTenths;
    const int64_t side = GridSide(figures);
    Random random{0x31C8F2A7u};
    std::string text = "IN ";
    for (int64_t i = 0; i < figures; ++i) {
        const int64_t cell = ScatteredCell(i, side);
        AppendMixedFigure(text, random, (cell % side) * kPitch, (cell / side) * kPitch,
                          random.Below(3));
    }
    return text;
}

// One frame drawn first, then closed figures (squares and circles) inside it:
// every figure has the frame as its parent, and the frame is cut last.
std::string FramedFigures(int64_t figures) {
    constexpr int64_t kPitch = 55 * kTenths;
    const int64_t side = GridSide(figures);
    const int64_t frame = (side + 2) * kPitch;
    Random random{0x7A4B19E5u};
    std::string text = "IN ";
    AppendSquare(text, 0, 0, frame);
    for (int64_t i = 0; i < figures; ++i) {
        const int64_t cell = ScatteredCell(i, side);
        AppendMixedFigure(text, random, (1 + cell % side) * kPitch, (1 + cell / side) * kPitch,
                          random.Below(2));
    }
    return text;
}

// Squares and circles on a grid as in FramedFigures, and among them, as every
// 100th figure, a long straight cut from the left fifth of the sheet to the
// right fifth at random heights (its ends far apart, so that nothing joins
// them): each line's box spans most of the sheet's width and a third of its
// height on average, so each small figure lies inside about a quarter of the
// line boxes, and the line boxes overlap one another without nesting.
std::string CrossingLines(int64_t figures) {
    constexpr int64_t kPitch = 55 * kTenths;
    constexpr int64_t kLineEvery = 100;
    const int64_t side = GridSide(figures);
    const int64_t sheet = (side + 2) * kPitch;
    Random random{0x4C9E2B71u};
    std::string text = "IN ";
    for (int64_t i = 0; i < figures; ++i) {
        if (i % kLineEvery == kLineEvery - 1) {
            AppendMove(text, random.Below(sheet / 5), random.Below(sheet));
            AppendDraw(text, {sheet - random.Below(sheet / 5), random.Below(sheet)});
            continue;
        }
        const int64_t cell = ScatteredCell(i, side);
        AppendMixedFigure(text, random, (1 + cell % side) * kPitch, (1 + cell / side) * kPitch,
                          random.Below(2));
    }
    return text;
}

// Concentric squares 3 units apart, outermost first: each is the parent of the
// next, and the first placement follows the filter down the whole depth.
std::string ConcentricSquares(int64_t figures) {
    constexpr int64_t kStep = 30 * kTenths;
    const int64_t centre = (figures + 1) * kStep;
    std::string text = "IN ";
    for (int64_t level = 0; level < figures; ++level) {
        const int64_t half = (figures - level) * kStep;
        AppendSquare(text, centre - half, centre - half, 2 * half);
    }
    return text;
}

// Figures that begin on the points of a coarse grid (50 units): horizontal and
// vertical open lines of 25 units, squares of 10 and circles of radius 5
// whose start points lie on the grid. From any point of the grid many
// candidates cost the same, so the order comes from the tie-breaks: array
// order, a chain's start before its end, a line's ring before a circle.
std::string TieGrid(int64_t figures) {
    constexpr int64_t kPitch = 50 * kTenths;
    constexpr int64_t kLine = 25 * kTenths;
    constexpr int64_t kSquare = 10 * kTenths;
    constexpr int64_t kRadius = 5 * kTenths;
    const int64_t side = GridSide(figures);
    Random random{0x2D5E8C13u};
    std::string text = "IN ";
    for (int64_t i = 0; i < figures; ++i) {
        const int64_t cell = ScatteredCell(i, side);
        const int64_t x = kPitch + (cell % side) * kPitch;
        const int64_t y = kPitch + (cell / side) * kPitch;
        switch (random.Below(4)) {
            case 0:
                AppendMove(text, x, y);
                AppendDraw(text, {x + kLine, y});
                break;
            case 1:
                AppendMove(text, x, y);
                AppendDraw(text, {x, y + kLine});
                break;
            case 2:
                AppendSquare(text, x, y, kSquare);
                break;
            default:
                AppendCircle(text, x - kRadius, y, kRadius);
                break;
        }
    }
    return text;
}

// Concentric squares three deep, outermost first: many small families, each
// searched down through its filter and back up.
std::string NestedTriples(int64_t figures) {
    std::string text = "IN ";
    const int64_t groups = (figures + 2) / 3;
    const int64_t side = GridSide(groups);
    int64_t made = 0;
    for (int64_t g = 0; g < groups; ++g) {
        const int64_t x = (g % side) * 40 * kTenths;
        const int64_t y = (g / side) * 40 * kTenths;
        for (int64_t level = 0; level < 3 && made < figures; ++level, ++made) {
            AppendSquare(text, x + 5 * level * kTenths, y + 5 * level * kTenths,
                         (30 - 10 * level) * kTenths);
        }
    }
    return text;
}

// Open zigzag lines, each drawn in three pieces: the first and the last piece,
// then the middle one back to front, which joining turns around.
std::string PiecedLines(int64_t figures) {
    std::string text = "IN ";
    const int64_t side = GridSide(figures);
    for (int64_t i = 0; i < figures; ++i) {
        const int64_t x = (i % side) * 20 * kTenths;
        const int64_t y = (i / side) * 20 * kTenths;
        // Points along the line, 5 units apart.
        constexpr int64_t kPieces[3][2] = {{0, 1}, {2, 3}, {2, 1}};
        for (const auto& piece : kPieces) {
            AppendMove(text, x + 4 * piece[0] * kTenths, y + 3 * piece[0] * kTenths);
            AppendDraw(text, {x + 4 * piece[1] * kTenths, y + 3 * piece[1] * kTenths});
        }
    }
    return text;
}

}  // namespace

const PageKind kPageKinds[] = {
    {"RandomSegments", RandomSegments},       {"Circles", Circles},
    {"MixedFigures", MixedFigures},           {"FramedFigures", FramedFigures},
    {"ConcentricSquares", ConcentricSquares}, {"TieGrid", TieGrid},
    {"NestedTriples", NestedTriples},         {"PiecedLines", PiecedLines},
    {"DenseSegments", DenseSegments},         {"CrossingLines", CrossingLines},
};
const int32_t kPageKindCount = static_cast<int32_t>(sizeof kPageKinds / sizeof kPageKinds[0]);

const PageKind* FindPageKind(const char* name) {
    for (const PageKind& kind : kPageKinds) {
        if (std::strcmp(kind.name, name) == 0) return &kind;
    }
    return nullptr;
}
