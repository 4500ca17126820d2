#include "tools/output_reader.h"

#include <cmath>

namespace {

struct TextReader {
    const uint8_t* data;
    size_t length;
    size_t pos = 0;

    int Peek(size_t ahead = 0) const { return pos + ahead < length ? data[pos + ahead] : -1; }
};

bool StartsNumber(int c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// One number as emission writes it: an optional "-", digits, an optional
// fraction. A "-" or "." without digits reads as 0.
double ReadNumber(TextReader& r) {
    bool negative = false;
    if (r.Peek() == '-') {
        negative = true;
        ++r.pos;
    }
    double v = 0;
    while (r.Peek() >= '0' && r.Peek() <= '9') v = v * 10 + (r.data[r.pos++] - '0');
    if (r.Peek() == '.') {
        ++r.pos;
        double unit = 0.1;
        while (r.Peek() >= '0' && r.Peek() <= '9') {
            v += unit * (r.data[r.pos++] - '0');
            unit /= 10;
        }
    }
    // Digits beyond the double range (no emission writes them) stay finite.
    if (!std::isfinite(v)) v = 0;
    return negative ? -v : v;
}

// The comma-separated numbers that follow a command's letters; the comma after
// the last one is left unread when a letter follows it.
std::vector<double> ReadNumbers(TextReader& r) {
    std::vector<double> values;
    if (!StartsNumber(r.Peek())) return values;
    values.push_back(ReadNumber(r));
    while (r.Peek() == ',' && StartsNumber(r.Peek(1))) {
        ++r.pos;
        values.push_back(ReadNumber(r));
    }
    return values;
}

struct PageBuilder {
    OutputReading& reading;
    OutputPage page;
    Point2 current;
    int32_t pen = 0;             // the plotter keeps its pen from page to page
    bool endAwaitsCuts = false;  // a "TT0," came before the page's cuts

    void AddCut(Cut cut) {
        cut.pen = pen;
        if (cut.continuing && !page.cuts.empty()) {
            cut.travel = 0;
        } else {
            // The first cut of a page opens a chain even when it is marked
            // continuing: there is no chain for it to continue.
            cut.travel = cut.continuing ? 0 : Distance(current, cut.start);
            ++page.chainCount;
        }
        if (!cut.continuing) ++page.liftCount;
        cut.chain = page.chainCount;
        page.kindCount[static_cast<int>(cut.kind)]++;
        page.cutLength += cut.length;
        page.travel += cut.travel;
        current = cut.end;
        page.cuts.push_back(std::move(cut));
    }

    void EndPage() {
        reading.pages.push_back(std::move(page));
        page = OutputPage{};
        current = Point2{};
        endAwaitsCuts = false;
    }

    // Something that is not a cut: it closes a page whose end was written
    // ahead of its cuts, once those cuts have come.
    void OtherCommand() {
        if (endAwaitsCuts && !page.cuts.empty()) EndPage();
    }

    void PageEndText() {
        if (endAwaitsCuts) EndPage();
        if (page.cuts.empty()) {
            endAwaitsCuts = true;
        } else {
            EndPage();
        }
    }
};

Cut LineCut(Point2 from, const std::vector<double>& v, size_t first, bool continuing) {
    Cut cut;
    cut.kind = CutKind::Line;
    cut.continuing = continuing;
    if (continuing) cut.points.push_back(from);
    for (size_t i = first; i + 1 < v.size(); i += 2) cut.points.push_back({v[i], v[i + 1]});
    if (cut.points.empty()) cut.points.push_back(from);
    cut.start = cut.points.front();
    cut.end = cut.points.back();
    cut.length = PolylineLength(cut.points);
    return cut;
}

}  // namespace

const char* CutKindName(CutKind kind) {
    switch (kind) {
        case CutKind::Line:
            return "line";
        case CutKind::Arc:
            return "arc";
        case CutKind::Circle:
            return "circle";
        case CutKind::Bezier:
            return "bezier";
        case CutKind::Ellipse:
            return "ellipse";
    }
    return "line";
}

OutputReading ReadOutput(const uint8_t* data, size_t length) {
    OutputReading reading;
    PageBuilder b{reading, {}, {}, 0, false};
    TextReader r{data, length};
    while (r.pos < r.length) {
        int c = r.data[r.pos];
        if (c <= ' ' || c == ',' || c >= 0x80 || StartsNumber(c)) {
            // Separators, and numbers that no command claimed.
            if (StartsNumber(c)) {
                ReadNumbers(r);
            } else {
                ++r.pos;
            }
            continue;
        }
        ++r.pos;
        int second = r.Peek();
        if (c == 'M') {
            std::vector<double> v = ReadNumbers(r);
            if (v.size() < 2) continue;
            std::vector<double> points(v.begin(), v.begin() + 2);
            if (r.Peek() == ',' && r.Peek(1) == 'D') {
                // "M x,y,D ..." is one cut: the move and the lines that follow.
                r.pos += 2;
                std::vector<double> more = ReadNumbers(r);
                points.insert(points.end(), more.begin(), more.end());
            }
            b.AddCut(LineCut(b.current, points, 0, false));
        } else if (c == 'D') {
            std::vector<double> v = ReadNumbers(r);
            if (v.size() < 2) continue;
            b.AddCut(LineCut(b.current, v, 0, true));
        } else if (c == 'W' && second == 'P') {
            ++r.pos;
            std::vector<double> v = ReadNumbers(r);
            if (v.size() < 7) {
                b.OtherCommand();
                continue;
            }
            Cut cut;
            cut.points = {{v[1], v[2]}, {v[3], v[4]}, {v[5], v[6]}};
            bool closed = v[1] == v[5] && v[2] == v[6];
            cut.kind = closed ? CutKind::Circle : CutKind::Arc;
            cut.continuing = v[0] == 1;
            cut.start = cut.points[0];
            cut.end = cut.points[2];
            cut.length = ThreePointArcLength(cut.points[0], cut.points[1], cut.points[2]);
            b.AddCut(std::move(cut));
        } else if (c == 'B' && second == 'Z') {
            ++r.pos;
            std::vector<double> v = ReadNumbers(r);
            if (v.size() < 9) {
                b.OtherCommand();
                continue;
            }
            Cut cut;
            cut.kind = CutKind::Bezier;
            cut.continuing = v[0] == 1;
            for (int i = 0; i < 4; ++i) cut.points.push_back({v[1 + 2 * i], v[2 + 2 * i]});
            cut.start = cut.points[0];
            cut.end = cut.points[3];
            cut.length = BezierLength(cut.points.data());
            b.AddCut(std::move(cut));
        } else if (c == ')') {
            std::vector<double> v = ReadNumbers(r);
            if (v.size() < 8) {
                b.OtherCommand();
                continue;
            }
            Cut cut;
            cut.kind = CutKind::Ellipse;
            cut.continuing = v[0] == 1;
            cut.ellipse = {v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
            cut.start = EllipsePointAtDirection(cut.ellipse, cut.ellipse.startAngle);
            cut.end = EllipsePointAtDirection(cut.ellipse, cut.ellipse.endAngle);
            cut.points = {cut.start, cut.end};
            cut.length = EllipseArcLength(cut.ellipse);
            b.AddCut(std::move(cut));
        } else if (c == 'J') {
            std::vector<double> v = ReadNumbers(r);
            if (!v.empty() && v[0] >= 0 && v[0] < 256) b.pen = static_cast<int32_t>(v[0]);
        } else if (c == '!' || c == '*' || c == 'L' || c == 'B' || c == '\\' || c == 'Z') {
            ReadNumbers(r);  // attributes come ahead of the cut they belong to
        } else if (c == 'T' && second == 'T') {
            ++r.pos;
            std::vector<double> v = ReadNumbers(r);
            if (!v.empty() && v[0] == 0) {
                b.PageEndText();
            } else {
                b.OtherCommand();
            }
        } else {
            // An echoed command: its letters (a second letter from "A" on, as
            // the input tokenizer takes it) and its numbers.
            if (second >= 0x41 && second <= 0x7F) ++r.pos;
            ReadNumbers(r);
            b.OtherCommand();
        }
    }
    if (!b.page.cuts.empty() || b.endAwaitsCuts || reading.pages.empty()) b.EndPage();
    return reading;
}
