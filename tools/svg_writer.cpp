#include "tools/svg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unordered_set>

namespace {

// Formats a figure as the legend shows it: one decimal, no exponent.
std::string FormatFigure(double value);

// Angles are drawn with the exact factor (see cut_geometry.cpp).
constexpr double kPi = 3.14159265358979323846;
constexpr double kDrawSize = 800;  // the larger side of every page's drawing, in pixels
constexpr double kMargin = 24;
constexpr double kLegendLine = 18;
constexpr double kPageTitle = 22;
constexpr double kMarkRadius = 2.5;
// Past this many chains on a page the numbers would only cover the drawing.
constexpr int32_t kMaxLabelledChains = 2000;
constexpr double kLabelCell = 4;          // pixels of the grid that keeps numbers apart
constexpr double kLabelDigitWidth = 6.2;  // of the 10-pixel label font
constexpr double kLabelAscent = 9, kLabelDescent = 2;

// A ramp from dark violet through blue and green to yellow whose lightness
// rises steadily, so that the order reads the same in grey.
struct RampStop {
    // Stops must rise strictly in t from 0 to 1: RampColour divides by the distance between
    // neighbours and relies on the two ends.
    double t;
    int r, g, b;
};
constexpr RampStop kRamp[] = {
    {0.000, 0x44, 0x02, 0x57}, {0.125, 0x48, 0x21, 0x78}, {0.250, 0x40, 0x43, 0x8a},
    {0.375, 0x33, 0x62, 0x8d}, {0.500, 0x26, 0x80, 0x8e}, {0.625, 0x1f, 0x9e, 0x89},
    {0.750, 0x36, 0xb8, 0x78}, {0.875, 0x8e, 0xd1, 0x4a}, {1.000, 0xfa, 0xe6, 0x22},
};

std::string Num(double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

// Starts as the origin, not as an empty box, so the point where the blade begins each page stays
// inside the drawing and the first travel line fits. A page without cuts gives a box of size zero.
struct Box {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    void Take(Point2 p) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
};

// Pieces of at most a quarter turn: SVG arcs of such pieces never need the
// large-arc flag, and a full turn is no special case.
int QuarterPieces(double sweep) {
    // The small subtraction absorbs rounding, so a full turn, 2π / (π/2) = 4, does not become five
    // pieces. The clamp gives a zero sweep one piece, so callers never divide by zero.
    double n = std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9);
    return static_cast<int>(std::clamp(n, 1.0, 4096.0));
}

Point2 CirclePoint(const ArcCircle& c, double angle) {
    return {c.centre.x + c.radius * std::cos(angle), c.centre.y + c.radius * std::sin(angle)};
}

// The drawing's points, for its box: enough of every curve to bound it.
void TakeCut(Box& box, const Cut& cut) {
    switch (cut.kind) {
        case CutKind::Line:
        case CutKind::Bezier:
            for (Point2 p : cut.points) box.Take(p);
            break;
        case CutKind::Arc:
        case CutKind::Circle: {
            ArcCircle c = ThreePointArcCircle(cut.points[0], cut.points[1], cut.points[2]);
            for (Point2 p : cut.points) box.Take(p);
            // Without a valid circle AddCutPath draws straight lines through the three points,
            // which are already in the box.
            if (!c.valid) break;
            for (int i = 0; i <= 32; ++i) box.Take(CirclePoint(c, c.startAngle + c.sweep * i / 32));
            break;
        }
        case CutKind::Ellipse: {
            const EllipseArcGeometry& e = cut.ellipse;
            double a0 = e.startAngle, a1 = e.endAngle;
            for (int i = 0; i <= 64; ++i)
                box.Take(EllipsePointAtDirection(e, a0 + (a1 - a0) * i / 64));
            break;
        }
    }
}

// The page area the chain numbers already cover, on a fine grid: a number
// that would overlap an earlier one is left out rather than made unreadable.
struct LabelSpace {
    std::unordered_set<int64_t> cells;
    static int64_t Cell(double v) { return static_cast<int64_t>(std::floor(v / kLabelCell)); }
    // Claims the rectangle, both edge cells included, or returns false. With 4-pixel cells, x from
    // 10 to 16.2 covers columns 2 to 4. All cells are checked before one is inserted, so a refused
    // number blocks no room for later ones.
    bool Take(double x0, double y0, double x1, double y1) {
        int64_t cx0 = Cell(x0), cx1 = Cell(x1), cy0 = Cell(y0), cy1 = Cell(y1);
        for (int64_t x = cx0; x <= cx1; ++x) {
            for (int64_t y = cy0; y <= cy1; ++y) {
                if (cells.count(Key(x, y)) != 0) return false;
            }
        }
        for (int64_t x = cx0; x <= cx1; ++x) {
            for (int64_t y = cy0; y <= cy1; ++y) cells.insert(Key(x, y));
        }
        return true;
    }
    // Unique as long as the rows in use span fewer than 1000003 cells; one page's drawing is at
    // most 800 pixels high, about 200 rows.
    static int64_t Key(int64_t x, int64_t y) { return x * 1000003 + y; }
};

struct Layout {
    Box box;
    double scale = 1;
    double left = kMargin;
    double top = 0;
    // Flips y: the box's maxY lands on top and its minY on top + Height(). One scale serves both
    // axes, so circles stay circles.
    Point2 Map(Point2 p) const {
        return {left + (p.x - box.minX) * scale, top + (box.maxY - p.y) * scale};
    }
    double Height() const { return (box.maxY - box.minY) * scale; }
};

struct Writer {
    std::string out;
    void Add(const std::string& s) { out += s; }
    void AddPoint(const Layout& l, Point2 p) {
        Point2 q = l.Map(p);
        out += Num(q.x);
        out += ' ';
        out += Num(q.y);
    }
};

// The plotter's y axis points up and the picture's down: a turn that is
// counter-clockwise on the plotter is drawn with SVG's sweep flag 0.
void AddArcPieces(Writer& w, const Layout& l, const ArcCircle& c) {
    int n = QuarterPieces(c.sweep);
    std::string r = Num(c.radius * l.scale);
    const char* flag = c.sweep > 0 ? " 0 0 0 " : " 0 0 1 ";
    for (int i = 1; i <= n; ++i) {
        w.Add(" A" + r + " " + r + flag);
        w.AddPoint(l, CirclePoint(c, c.startAngle + c.sweep * i / n));
    }
}

void AddEllipsePieces(Writer& w, const Layout& l, const EllipseArcGeometry& e) {
    if (e.rx <= 0 || e.ry <= 0) {
        w.Add(" L");
        w.AddPoint(l, EllipsePointAtDirection(e, e.endAngle));
        return;
    }
    double p0 = EllipseParameter(e, e.startAngle);
    double p1 = EllipseParameter(e, e.endAngle);
    int n = QuarterPieces(p1 - p0);
    std::string head = " A" + Num(e.rx * l.scale) + " " + Num(e.ry * l.scale) + " " +
                       Num(-e.rotation / 10) + (p1 > p0 ? " 0 0 " : " 0 1 ");
    for (int i = 1; i <= n; ++i) {
        w.Add(head);
        w.AddPoint(l, EllipsePointAtParameter(e, p0 + (p1 - p0) * i / n));
    }
}

// Appends one cut to an open path. The caller passes the same at for the whole chain and sets
// first only for its first cut, which writes the "M"; at then carries each cut's end to the next
// call, where it reveals a gap.
void AddCutPath(Writer& w, const Layout& l, const Cut& cut, Point2& at, bool first) {
    if (first) {
        w.Add("M");
        w.AddPoint(l, cut.start);
    } else if (cut.start.x != at.x || cut.start.y != at.y) {
        // A continuing cut may start a small gap away: the blade cuts across it.
        w.Add(" L");
        w.AddPoint(l, cut.start);
    }
    switch (cut.kind) {
        case CutKind::Line:
            // Starts at 1 because the first point is the cut's start, where the path already
            // stands.
            for (size_t i = 1; i < cut.points.size(); ++i) {
                w.Add(" L");
                w.AddPoint(l, cut.points[i]);
            }
            break;
        case CutKind::Arc:
        case CutKind::Circle: {
            ArcCircle c = ThreePointArcCircle(cut.points[0], cut.points[1], cut.points[2]);
            if (c.valid) {
                AddArcPieces(w, l, c);
            } else {
                // Points that define no circle are joined by straight lines, so the cut still
                // shows.
                for (int i = 1; i < 3; ++i) {
                    w.Add(" L");
                    w.AddPoint(l, cut.points[i]);
                }
            }
            break;
        }
        case CutKind::Bezier:
            w.Add(" C");
            for (int i = 1; i < 4; ++i) {
                if (i > 1) w.Add(" ");
                w.AddPoint(l, cut.points[i]);
            }
            break;
        case CutKind::Ellipse:
            AddEllipsePieces(w, l, cut.ellipse);
            break;
    }
    at = cut.end;
}

struct JobFigures {
    int64_t chains = 0, segments = 0, lifts = 0;
    double length = 0, travel = 0, inputTravel = 0;
};

// Each line moves y down by 18 pixels, so seven lines and the ramp's own row take 153. The texts
// are written unescaped, which holds only while they contain no markup characters.
void AddLegend(Writer& w, const JobFigures& f, const InputTravel& input, double& y) {
    auto line = [&](const char* id, const std::string& text) {
        w.Add("<text class=\"legend\" id=\"" + std::string(id) + "\" x=\"" + Num(kMargin) +
              "\" y=\"" + Num(y) + "\">" + text + "</text>\n");
        y += kLegendLine;
    };
    line("legend-chains", "Chains: " + std::to_string(f.chains));
    line("legend-segments", "Segments: " + std::to_string(f.segments));
    line("legend-length", "Cut length: " + FormatFigure(f.length));
    line("legend-input-travel", "Lifted travel in input order: " +
                                    (input.known ? FormatFigure(f.inputTravel) : "unknown"));
    line("legend-travel", "Lifted travel in cutting order: " + FormatFigure(f.travel));
    std::string ratio = "unknown";
    // The ratio needs a known, non-zero input travel; otherwise it stays "unknown" instead of
    // dividing by zero. 150 cut against 200 in the input gives 0.75, so below 1 means the cutting
    // order travels less.
    if (input.known && f.inputTravel > 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", f.travel / f.inputTravel);
        ratio = buf;
    }
    line("legend-ratio", "Travel ratio, cutting order / input order: " + ratio);
    line("legend-lifts", "Blade lifts: " + std::to_string(f.lifts));
    // The ramp itself, so the colours can be read as positions in the order.
    w.Add("<rect x=\"" + Num(kMargin) + "\" y=\"" + Num(y - 8) +
          "\" width=\"240\" height=\"10\" fill=\"url(#ramp)\"/>\n");
    w.Add("<text class=\"legend\" x=\"" + Num(kMargin + 248) + "\" y=\"" + Num(y + 1) +
          "\">first cut to last</text>\n");
    y += kLegendLine * 1.5;
}

// Draws one page at y and leaves y below it. The box must be complete before anything is mapped,
// because scale and flip both depend on it. Paths come first, then travel, marks and numbers,
// since later SVG elements paint over earlier ones.
void AddPage(Writer& w, const OutputPage& page, int pageNumber, const InputTravel& input,
             double& y) {
    Layout l;
    for (const Cut& cut : page.cuts) TakeCut(l.box, cut);
    double side = std::max(l.box.maxX - l.box.minX, l.box.maxY - l.box.minY);
    // The larger side fills 800 pixels: a 400 by 200 box gets scale 2 and is drawn 800 by 400. A
    // page whose box has no extent keeps scale 1, avoiding a division by zero.
    l.scale = side > 0 ? kDrawSize / side : 1;
    std::string id = "page" + std::to_string(pageNumber);
    w.Add("<g class=\"page\" id=\"" + id + "\">\n");
    std::string caption = "Page " + std::to_string(pageNumber) + ": " +
                          std::to_string(page.chainCount) + " chains, " +
                          std::to_string(page.cuts.size()) + " segments, lifted travel " +
                          FormatFigure(page.travel);
    // Page numbers start at 1, the list at 0. The input may have fewer pages than the output, and
    // such a page simply gets no input figure.
    if (input.known && static_cast<size_t>(pageNumber - 1) < input.perPage.size()) {
        caption += " (input order " + FormatFigure(input.perPage[pageNumber - 1]) + ")";
    }
    w.Add("<text class=\"caption\" x=\"" + Num(kMargin) + "\" y=\"" + Num(y + 14) + "\">" +
          caption + "</text>\n");
    l.top = y + kPageTitle + 8;

    // Pens in the order they first appear; chains keep the cutting order within each.
    std::vector<int32_t> pens;
    for (const Cut& cut : page.cuts) {
        if (std::find(pens.begin(), pens.end(), cut.pen) == pens.end()) pens.push_back(cut.pen);
    }
    int32_t n = page.chainCount;
    for (int32_t pen : pens) {
        w.Add("<g class=\"pen\" id=\"" + id + "-pen" + std::to_string(pen) + "\" data-pen=\"" +
              std::to_string(pen) + "\">\n");
        size_t i = 0;
        // Walks the runs of equal chain numbers, i to j, and makes each run one path. The pen of
        // the run's first cut decides the group for the whole chain, so a chain is never split or
        // drawn twice.
        while (i < page.cuts.size()) {
            int32_t chain = page.cuts[i].chain;
            size_t j = i;
            while (j < page.cuts.size() && page.cuts[j].chain == chain) ++j;
            if (page.cuts[i].pen == pen) {
                // Spreads the chains evenly over the ramp: of five chains, the first gets 0, the
                // third 0.5 and the last 1. A lone chain gets 0, as n - 1 would be zero.
                double t = n > 1 ? static_cast<double>(chain - 1) / (n - 1) : 0;
                w.Add("<path class=\"chain\" data-chain=\"" + std::to_string(chain) +
                      "\" stroke=\"" + RampColour(t) + "\" d=\"");
                Point2 at;
                for (size_t k = i; k < j; ++k) AddCutPath(w, l, page.cuts[k], at, k == i);
                w.Add("\"/>\n");
            }
            i = j;
        }
        w.Add("</g>\n");
    }

    w.Add("<path class=\"travel\" d=\"");
    Point2 at;
    bool any = false;
    for (const Cut& cut : page.cuts) {
        // Cuts that start where the blade already is have no travel and add no dashed line.
        if (!cut.continuing && cut.travel > 0) {
            w.Add(any ? " M" : "M");
            w.AddPoint(l, at);
            w.Add(" L");
            w.AddPoint(l, cut.start);
            any = true;
        }
        // Updated for continuing cuts as well, or the next travel would leave from the wrong
        // place.
        at = cut.end;
    }
    w.Add("\"/>\n");

    w.Add("<path class=\"starts\" d=\"");
    std::string labels;
    LabelSpace space;
    // Chain numbers start at 1, so 0 makes the first cut count as a new chain.
    int32_t lastChain = 0;
    for (const Cut& cut : page.cuts) {
        if (cut.chain == lastChain) continue;
        lastChain = cut.chain;
        Point2 p = l.Map(cut.start);
        // A dot made of two half circles, starting at its left edge, because a single arc back to
        // its own start would not be drawn. All dots share one path.
        w.Add("M" + Num(p.x - kMarkRadius) + " " + Num(p.y) + " a" + Num(kMarkRadius) + " " +
              Num(kMarkRadius) + " 0 1 0 " + Num(2 * kMarkRadius) + " 0 a" + Num(kMarkRadius) +
              " " + Num(kMarkRadius) + " 0 1 0 " + Num(-2 * kMarkRadius) + " 0 ");
        // Comes after the dot is written: crowded pages lose their numbers but keep every start
        // mark.
        if (n > kMaxLabelledChains) continue;
        std::string number = std::to_string(cut.chain);
        // An estimate of the text's box around its baseline, 4 pixels up and right of the start.
        // "12" is taken as 12.4 pixels wide.
        double x0 = p.x + 4, y0 = p.y - 4 - kLabelAscent;
        double x1 = x0 + kLabelDigitWidth * static_cast<double>(number.size());
        double y1 = p.y - 4 + kLabelDescent;
        // Cuts come in cutting order, so where numbers collide the earlier chain keeps its own.
        if (!space.Take(x0, y0, x1, y1)) continue;
        labels += "<text class=\"label\" x=\"" + Num(x0) + "\" y=\"" + Num(p.y - 4) + "\">" +
                  number + "</text>\n";
    }
    w.Add("\"/>\n");
    // Held back until the path of dots is closed, since text elements cannot stand inside its d
    // attribute.
    w.Add(labels);
    w.Add("</g>\n");
    y = l.top + l.Height() + kMargin * 1.5;
}

// The length of the UTF-8 sequence at s[i] when it is well-formed and
// encodes a character XML allows, else 0.
size_t XmlCharacterLength(const std::string& s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    size_t n = 0;
    uint32_t cp = 0;
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only start overlong forms, so
    // neither may lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        cp = lead & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is refused before its missing bytes are read.
    if (n > s.size() - i) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        cp = cp << 6 | (byte(i + k) & 0x3Fu);
    }
    // The smallest code point that needs n bytes, indexed by n. It refuses overlong forms: E0 80
    // 80 decodes to 0, below 0x800.
    constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE ||
        cp == 0xFFFF) {
        return 0;
    }
    return n;
}

// Makes a string fit for both element text and double-quoted attributes. One pass over the input
// means the "&" of an entity just written is not escaped again.
std::string Escape(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            // The title is a file name, which may be any bytes: a byte that is
            // not part of a character would make the document unreadable.
            const size_t n = XmlCharacterLength(s, i);
            if (n == 0) {
                // Only this one byte is replaced, and reading resumes at the next, so a valid
                // character after a stray byte survives.
                r += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
            } else {
                r.append(s, i, n);
                // The loop's own increment supplies the last step past the character.
                i += n - 1;
            }
            continue;
        }
        switch (c) {
            case '<':
                r += "&lt;";
                break;
            case '>':
                r += "&gt;";
                break;
            case '&':
                r += "&amp;";
                break;
            case '"':
                r += "&quot;";
                break;
            default:
                // Control bytes are not allowed in XML text.
                if (c >= 0x20 || c == '\t') r += c;
        }
    }
    return r;
}

}  // namespace

// Mixes the two stops around t. For 0.4375, halfway between 0.375 and 0.5, the result is #2d718e.
// The search stops at the last pair, so t = 1 yields the final stop without reading past the
// table.
std::string RampColour(double t) {
    // Written as a negation so that NaN also becomes 0.
    if (!(t > 0)) t = 0;
    if (t > 1) t = 1;
    size_t i = 0;
    while (i + 2 < std::size(kRamp) && t > kRamp[i + 1].t) ++i;
    const RampStop& a = kRamp[i];
    const RampStop& b = kRamp[i + 1];
    double f = (t - a.t) / (b.t - a.t);
    auto mix = [f](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * f)); };
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
    return buf;
}

namespace {

// One decimal for every length shown, with non-finite values shown as 0.0.
std::string FormatFigure(double value) {
    if (!std::isfinite(value)) value = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}

}  // namespace

std::string WriteSvg(const OutputReading& reading, const InputTravel& input,
                     const std::string& title) {
    JobFigures f;
    for (size_t i = 0; i < reading.pages.size(); ++i) {
        const OutputPage& p = reading.pages[i];
        f.chains += p.chainCount;
        f.segments += static_cast<int64_t>(p.cuts.size());
        f.lifts += p.liftCount;
        f.length += p.cutLength;
        f.travel += p.travel;
        // Only input pages that have an output page at the same index are counted, so the sum can
        // cover fewer pages than the input holds.
        if (i < input.perPage.size()) f.inputTravel += input.perPage[i];
    }
    Writer body;
    double y = kMargin;
    // The title comes from outside and is the one text here that needs escaping; the others are
    // built from fixed words and numbers.
    body.Add("<text class=\"title\" x=\"" + Num(kMargin) + "\" y=\"" + Num(y + 4) + "\">" +
             Escape(title) + "</text>\n");
    y += kLegendLine * 1.5;
    AddLegend(body, f, input, y);
    for (size_t i = 0; i < reading.pages.size(); ++i) {
        AddPage(body, reading.pages[i], static_cast<int>(i + 1), input, y);
    }
    double width = kDrawSize + 2 * kMargin;
    std::string svg;
    svg.reserve(body.out.size() + 2048);
    svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(width) + "\" height=\"" +
           Num(y) + "\" viewBox=\"0 0 " + Num(width) + " " + Num(y) + "\">\n";
    svg += "<defs><linearGradient id=\"ramp\">";
    for (const RampStop& s : kRamp) {
        svg += "<stop offset=\"" + Num(s.t) + "\" stop-color=\"" + RampColour(s.t) + "\"/>";
    }
    svg += "</linearGradient></defs>\n";
    svg +=
        "<style>"
        ".chain{fill:none;stroke-width:2;stroke-linecap:round;stroke-linejoin:round}"
        ".travel{fill:none;stroke:#8a8a8a;stroke-width:0.7;stroke-dasharray:4 3}"
        ".starts{fill:#d62728;stroke:none}"
        ".label{font:10px sans-serif;fill:#b01c1c}"
        ".legend,.caption{font:13px sans-serif;fill:#222}"
        ".title{font:bold 15px sans-serif;fill:#222}"
        "</style>\n";
    // Must precede the body, or the white background would cover the drawing.
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    svg += body.out;
    svg += "</svg>\n";
    return svg;
}
