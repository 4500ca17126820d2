/*
 * Each drawing test turns plotter commands into an OutputReading, writes that as SVG and parses
 * the SVG again. The checks then look at elements, attributes and path letters, so they do not
 * depend on the layout of the SVG text. The monitor state is reset before each test so that none
 * sees what another left there.
 */
#include "tools/svg_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/monitor_state.h"
#include "tests/tools/svg_document.h"

namespace {

OutputReading Read(const std::string& text) {
    return ReadOutput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

int CountOf(const std::string& s, char c) {
    int n = 0;
    for (char x : s) n += x == c;
    return n;
}

class SvgWriterTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetMonitorState(); }
};

// Pen 1 draws one unbroken chain from (10,10) to (30,10): two lines, an arc through three points
// and a last line. Pen 2 draws one curve from (50,50) to (90,50). The expected numbers in the next
// test but one follow from these points.
const char kWorkedPage[] =
    "J1 M10,10,D20,10,20,20\nWP1,20,20,25,28.7,30,20\nD30,10\nJ2 BZ0,50,50,60,70,80,70,90,50\n";

// Positions outside 0 to 1 take the colour of the nearer end: -1 gives the same as 0, and 7 the
// same as 1.
TEST_F(SvgWriterTest, RampRunsFromDarkVioletToYellow) {
    EXPECT_EQ(RampColour(0), "#440257");
    EXPECT_EQ(RampColour(-1), "#440257");
    EXPECT_EQ(RampColour(0.5), "#26808e");
    EXPECT_EQ(RampColour(1), "#fae622");
    EXPECT_EQ(RampColour(7), "#fae622");
}

TEST_F(SvgWriterTest, OnePathPerChainInPenGroupsWithTravelAndLegend) {
    // The 100 is the travel in input order, by which the legend's ratio divides.
    InputTravel input{true, {100}};
    std::string svg = WriteSvg(Read(kWorkedPage), input, "worked <page>");
    SvgDocument doc = ParseSvg(svg);
    ASSERT_TRUE(doc.wellFormed) << doc.error;

    auto pages = doc.Find("g", "page");
    ASSERT_EQ(pages.size(), 1u);
    auto pens = doc.Find("g", "pen");
    ASSERT_EQ(pens.size(), 2u);
    EXPECT_EQ(pens[0]->Attr("data-pen"), "1");
    EXPECT_EQ(pens[1]->Attr("data-pen"), "2");

    auto chains = doc.Find("path", "chain");
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[0]->Attr("data-chain"), "1");
    EXPECT_EQ(chains[1]->Attr("data-chain"), "2");
    // The pen groups must really enclose their chains; finding both in the document would not show
    // that.
    EXPECT_TRUE(doc.Inside(doc.IndexOf(chains[0]), doc.IndexOf(pens[0])));
    EXPECT_TRUE(doc.Inside(doc.IndexOf(chains[1]), doc.IndexOf(pens[1])));
    // With two chains, the first sits at the start of the ramp and the last at its end.
    EXPECT_EQ(chains[0]->Attr("stroke"), "#440257");
    EXPECT_EQ(chains[1]->Attr("stroke"), "#fae622");
    // Chain 1: a move, two lines, the arc in quarter-turn pieces, one more line.
    const std::string d1 = chains[0]->Attr("d");
    EXPECT_EQ(d1[0], 'M');
    // A second move inside the path would mean that the chain had been broken.
    EXPECT_EQ(CountOf(d1, 'M'), 1);
    EXPECT_EQ(CountOf(d1, 'L'), 3);
    // Pieces of at most 90 degrees: 240 needs three.
    EXPECT_EQ(CountOf(d1, 'A'), 3);  // 240 degrees
    const std::string d2 = chains[1]->Attr("d");
    EXPECT_EQ(CountOf(d2, 'C'), 1);

    // All lifted moves share one path, so its M letters count the moves.
    auto travel = doc.Find("path", "travel");
    ASSERT_EQ(travel.size(), 1u);
    EXPECT_EQ(CountOf(travel[0]->Attr("d"), 'M'), 2);  // origin to chain 1, chain 1 to chain 2
    EXPECT_EQ(doc.Find("path", "starts").size(), 1u);
    auto labels = doc.Find("text", "label");
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0]->text, "1");

    // Chain 1 is 10 + 10 + 24.3 + 10 long and the curve about 52.7, together 107.0. The travel is
    // 14.1 from the origin to (10,10) plus 44.7 from (30,10) to (50,50), so 58.9, and 58.9 / 100
    // gives 0.59. The four segments are the four drawing commands: the first D counts once though
    // it draws two lines.
    struct {
        const char* id;
        const char* text;
    } legend[] = {
        {"legend-chains", "Chains: 2"},
        {"legend-segments", "Segments: 4"},
        {"legend-length", "Cut length: 107.0"},
        {"legend-input-travel", "Lifted travel in input order: 100.0"},
        {"legend-travel", "Lifted travel in cutting order: 58.9"},
        {"legend-ratio", "Travel ratio, cutting order / input order: 0.59"},
        {"legend-lifts", "Blade lifts: 2"},
    };
    for (const auto& l : legend) {
        const SvgElement* e = doc.ById(l.id);
        ASSERT_NE(e, nullptr) << l.id;
        EXPECT_EQ(e->text, l.text);
    }
}

TEST_F(SvgWriterTest, PlotterYAxisPointsUp) {
    // One line from (0,0) up to (0,100): its end lies above its start in the picture.
    SvgDocument doc = ParseSvg(WriteSvg(Read("M0,0,D0,100\n"), InputTravel{}, "up"));
    ASSERT_TRUE(doc.wellFormed) << doc.error;
    auto chains = doc.Find("path", "chain");
    ASSERT_EQ(chains.size(), 1u);
    double x0, y0, x1, y1;
    ASSERT_EQ(std::sscanf(chains[0]->Attr("d").c_str(), "M%lf %lf L%lf %lf", &x0, &y0, &x1, &y1),
              4);
    // SVG's y grows downwards, so the upper end has the smaller value.
    EXPECT_LT(y1, y0);
    // The line is 100 units long and is drawn 800 long, a scale of 8.
    EXPECT_NEAR(y0 - y1, 800, 1e-6);  // scaled so that the larger side fills the drawing
    // A default InputTravel gives no travel to divide by, so the legend says so in place of a
    // number.
    EXPECT_EQ(doc.ById("legend-ratio")->text, "Travel ratio, cutting order / input order: unknown");
}

// The TT0 ends the first page after one chain; the other two chains belong to the second.
TEST_F(SvgWriterTest, PagesFollowOneAnother) {
    SvgDocument doc = ParseSvg(
        WriteSvg(Read("M0,0,D10,0\nH TT0,\nM0,0,D0,10\nM5,5,D6,6\n"), InputTravel{}, "two"));
    ASSERT_TRUE(doc.wellFormed) << doc.error;
    auto pages = doc.Find("g", "page");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1]->Attr("id"), "page2");
    auto chains = doc.Find("path", "chain");
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_TRUE(doc.Inside(doc.IndexOf(chains[2]), doc.IndexOf(pages[1])));
    // Each page's ramp runs on its own chains.
    EXPECT_EQ(chains[0]->Attr("stroke"), "#440257");
    // One ramp over all three chains would give this one the middle colour, #26808e.
    EXPECT_EQ(chains[1]->Attr("stroke"), "#440257");
    EXPECT_EQ(chains[2]->Attr("stroke"), "#fae622");
}

// Checks that a large job adds one path per chain and little else, and that the labels are left
// out.
TEST_F(SvgWriterTest, AHundredThousandSegmentsStayOnePathPerChainWithoutLabels) {
    std::string text;
    for (int i = 0; i < 100000; ++i) {
        // Fills a grid of 400 columns and 250 rows; i = 401 gives "M1,1,D1.5,1.5". No stroke ends
        // where the next begins, so each is a chain of its own.
        int x = i % 400, y = i / 400;
        text += "M" + std::to_string(x) + "," + std::to_string(y) + ",D" + std::to_string(x) +
                ".5," + std::to_string(y) + ".5\n";
    }
    std::string svg = WriteSvg(Read(text), InputTravel{}, "many");
    SvgDocument doc = ParseSvg(svg);
    ASSERT_TRUE(doc.wellFormed) << doc.error;
    EXPECT_EQ(doc.Find("path", "chain").size(), 100000u);
    EXPECT_EQ(doc.Find("path", "travel").size(), 1u);
    EXPECT_EQ(doc.Find("text", "label").size(), 0u);
    // Leaves fewer than 100 elements for everything but the chains, so a group or marker for each
    // chain would fail here.
    EXPECT_LT(doc.elements.size(), 100100u);
}

// The command gives its angles in tenths of a degree: the arc runs from 0 to 900, and the last 900
// is the tilt.
TEST_F(SvgWriterTest, EllipseArcsKeepTheirRotation) {
    // A quarter of an ellipse turned by 90 degrees: SVG turns the other way (y down).
    SvgDocument doc = ParseSvg(WriteSvg(Read(")0,0,0,20,10,0,900,900\n"), InputTravel{}, "e"));
    ASSERT_TRUE(doc.wellFormed) << doc.error;
    auto chains = doc.Find("path", "chain");
    ASSERT_EQ(chains.size(), 1u);
    double x0, y0, rx, ry, rotation;
    int large, sweep;
    // All seven fields must match, since the flags stand after the radii and the rotation. The
    // large flag is read only to reach sweep.
    ASSERT_EQ(std::sscanf(chains[0]->Attr("d").c_str(), "M%lf %lf A%lf %lf %lf %d %d", &x0, &y0,
                          &rx, &ry, &rotation, &large, &sweep),
              7);
    EXPECT_DOUBLE_EQ(rotation, -90);
    // Only the ratio of 20 to 10 is checked, because the drawing's scale changes both radii alike.
    EXPECT_DOUBLE_EQ(rx / ry, 2);
    EXPECT_EQ(sweep, 0);  // counter-clockwise on the plotter
}

TEST_F(SvgWriterTest, ChainNumbersNeverOverlap) {
    // Short chains whose starts lie one or two pixels apart, some of them
    // on either side of any coarse grid's cell edge.
    std::string text;
    for (const char* x : {"2.4", "2.6", "5", "5.1", "5.2", "30", "30.2", "30.3", "57.5", "57.7"}) {
        text += std::string("M") + x + ",0,D" + x + ",0.5\n";
    }
    // The long line sets the scale: 100 units fill 800 pixels, so starts 0.2 apart lie 1.6 pixels
    // apart.
    text += "M0,100,D100,100\n";
    SvgDocument doc = ParseSvg(WriteSvg(Read(text), InputTravel{}, "close"));
    ASSERT_TRUE(doc.wellFormed) << doc.error;
    auto labels = doc.Find("text", "label");
    // Two labels are the least that can overlap. Fewer than the 11 chains shows that some numbers
    // were left out.
    ASSERT_GE(labels.size(), 2u);
    EXPECT_LT(labels.size(), 11u);
    struct Box {
        double x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    for (const SvgElement* l : labels) {
        double x = std::stod(l->Attr("x")), y = std::stod(l->Attr("y"));
        // Estimates the space a number takes: 6.2 wide for each digit, from 9 above the baseline
        // to 2 below it. The label "10" is thus 12.4 wide.
        boxes.push_back({x, y - 9, x + 6.2 * static_cast<double>(l->text.size()), y + 2});
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            // Two boxes are apart if a gap separates them on either axis; touching edges count as
            // apart.
            bool apart = boxes[i].x1 <= boxes[j].x0 || boxes[j].x1 <= boxes[i].x0 ||
                         boxes[i].y1 <= boxes[j].y0 || boxes[j].y1 <= boxes[i].y0;
            EXPECT_TRUE(apart) << labels[i]->text << " and " << labels[j]->text;
        }
    }
}

TEST_F(SvgWriterTest, ATitleOfAnyBytesKeepsTheDocumentWellFormed) {
    // The title is the job's file name, which may hold any bytes: characters
    // stay, and every byte that is not part of one becomes U+FFFD.
    struct Case {
        const char* title;
        // What the parser should hand back, after it has undone any escaping. In the last case the
        // control byte 0x01 vanishes without a replacement, while the markup characters and the
        // tab come back as they were.
        const char* shown;
    } const kCases[] = {
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.job",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.job"},
        {"H \xe8TT0,", "H \xef\xbf\xbdTT0,"},                      // a lone lead byte
        {"\x80\xbf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // continuations alone
        {"a\xe2\x82", "a\xef\xbf\xbd\xef\xbf\xbd"},                // cut short at the end
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong "/"
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {"\xef\xbf\xbe", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // U+FFFE, no XML character
        {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // past U+10FFFF
        {"a\x01<b>&\"\t", "a<b>&\"\t"},
    };
    for (const Case& c : kCases) {
        SvgDocument doc = ParseSvg(WriteSvg(Read("M0,0,D10,0\n"), InputTravel{}, c.title));
        // Must come first: the parser stops at a byte it cannot accept, and the title might then
        // be missing or cut short.
        ASSERT_TRUE(doc.wellFormed) << c.title << ": " << doc.error;
        auto titles = doc.Find("text", "title");
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_EQ(titles[0]->text, c.shown) << c.title;
    }
}

}  // namespace
