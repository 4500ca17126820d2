#include "tools/output_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "common/monitor_state.h"

namespace {

OutputReading Read(const std::string& text) {
    return ReadOutput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

class OutputReaderTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetMonitorState(); }
};

// The page of the emission's worked example: two chains, four cuts.
const char kWorkedPage[] =
    "J1 M10,10,D20,10,20,20\nWP1,20,20,25,28.7,30,20\nD30,10\nJ2 BZ0,50,50,60,70,80,70,90,50\n";

TEST_F(OutputReaderTest, WorkedPageGivesChainsPensKindsAndTravel) {
    OutputReading r = Read(kWorkedPage);
    ASSERT_EQ(r.pages.size(), 1u);
    const OutputPage& p = r.pages[0];
    ASSERT_EQ(p.cuts.size(), 4u);
    EXPECT_EQ(p.chainCount, 2);
    EXPECT_EQ(p.liftCount, 2);

    const Cut& line = p.cuts[0];
    EXPECT_EQ(line.kind, CutKind::Line);
    EXPECT_FALSE(line.continuing);
    EXPECT_EQ(line.chain, 1);
    EXPECT_EQ(line.pen, 1);
    ASSERT_EQ(line.points.size(), 3u);
    EXPECT_DOUBLE_EQ(line.points[2].x, 20);
    EXPECT_DOUBLE_EQ(line.points[2].y, 20);
    EXPECT_NEAR(line.travel, 14.1421356, 1e-6);
    EXPECT_NEAR(line.length, 20, 1e-9);

    const Cut& arc = p.cuts[1];
    EXPECT_EQ(arc.kind, CutKind::Arc);
    EXPECT_TRUE(arc.continuing);
    EXPECT_EQ(arc.chain, 1);
    EXPECT_DOUBLE_EQ(arc.points[1].y, 28.7);
    EXPECT_NEAR(arc.length, 24.2854565, 1e-6);  // the major arc over the top
    EXPECT_EQ(arc.travel, 0);

    const Cut& tail = p.cuts[2];
    EXPECT_EQ(tail.kind, CutKind::Line);
    EXPECT_TRUE(tail.continuing);
    ASSERT_EQ(tail.points.size(), 2u);  // from where the arc ended
    EXPECT_DOUBLE_EQ(tail.points[0].x, 30);
    EXPECT_DOUBLE_EQ(tail.points[0].y, 20);
    EXPECT_DOUBLE_EQ(tail.points[1].y, 10);

    const Cut& curve = p.cuts[3];
    EXPECT_EQ(curve.kind, CutKind::Bezier);
    EXPECT_FALSE(curve.continuing);
    EXPECT_EQ(curve.chain, 2);
    EXPECT_EQ(curve.pen, 2);
    EXPECT_NEAR(curve.travel, 44.7213595, 1e-6);
    EXPECT_NEAR(curve.length, 52.6836554, 1e-3);

    EXPECT_NEAR(p.travel, 58.8634952, 1e-6);
    EXPECT_NEAR(p.cutLength, 106.969, 1e-3);
    EXPECT_EQ(p.kindCount[static_cast<int>(CutKind::Line)], 2);
    EXPECT_EQ(p.kindCount[static_cast<int>(CutKind::Arc)], 1);
    EXPECT_EQ(p.kindCount[static_cast<int>(CutKind::Bezier)], 1);
}

TEST_F(OutputReaderTest, CircleAndEllipseArcs) {
    // A circle of radius 10 about the origin as emission writes it, then a
    // quarter of an ellipse (angles in tenths of a degree) turned by 90 degrees.
    OutputReading r = Read("WP0,10,0,-10,0,10,0\n)1,0,0,20,10,0,900,900\n");
    ASSERT_EQ(r.pages.size(), 1u);
    const OutputPage& p = r.pages[0];
    ASSERT_EQ(p.cuts.size(), 2u);
    EXPECT_EQ(p.cuts[0].kind, CutKind::Circle);
    EXPECT_NEAR(p.cuts[0].length, 62.8318531, 1e-6);
    EXPECT_NEAR(p.cuts[0].travel, 10, 1e-9);
    const Cut& e = p.cuts[1];
    EXPECT_EQ(e.kind, CutKind::Ellipse);
    EXPECT_TRUE(e.continuing);
    EXPECT_NEAR(e.start.x, 0, 1e-9);
    EXPECT_NEAR(e.start.y, 20, 1e-9);
    EXPECT_NEAR(e.end.x, -10, 1e-9);
    EXPECT_NEAR(e.end.y, 0, 1e-9);
    EXPECT_NEAR(e.length, 24.2211, 1e-3);
    EXPECT_EQ(p.chainCount, 1);
    EXPECT_EQ(p.liftCount, 1);
}

TEST_F(OutputReaderTest, AttributesAndEchoesAreSkipped) {
    OutputReading r =
        Read("IN VS12 !5,0,*8,2,0 L3,B5 \\0,0 Z200,100 M1,1,D2,2\nL100,2,10,2,3 B M3,3\n");
    ASSERT_EQ(r.pages.size(), 1u);
    const OutputPage& p = r.pages[0];
    ASSERT_EQ(p.cuts.size(), 2u);
    EXPECT_EQ(p.cuts[0].points.size(), 2u);
    EXPECT_DOUBLE_EQ(p.cuts[0].start.x, 1);
    // A move alone is a cut of one point: a chain of its own, no length.
    EXPECT_EQ(p.cuts[1].points.size(), 1u);
    EXPECT_EQ(p.cuts[1].length, 0);
    EXPECT_NEAR(p.cuts[1].travel, 1.4142136, 1e-6);
    EXPECT_EQ(p.chainCount, 2);
}

TEST_F(OutputReaderTest, ABareDrawOpeningAPageStartsAChainWithoutALift) {
    OutputReading r = Read("D3,4\n");
    ASSERT_EQ(r.pages.size(), 1u);
    const OutputPage& p = r.pages[0];
    ASSERT_EQ(p.cuts.size(), 1u);
    EXPECT_EQ(p.chainCount, 1);
    EXPECT_EQ(p.liftCount, 0);
    EXPECT_NEAR(p.cuts[0].length, 5, 1e-9);
}

struct PageCase {
    const char* text;
    std::vector<size_t> cutsPerPage;
};

class OutputPagesTest : public ::testing::TestWithParam<PageCase> {
  protected:
    void SetUp() override { ResetMonitorState(); }
};

TEST_P(OutputPagesTest, PageEndsWhereThePlotterSeesThem) {
    OutputReading r = Read(GetParam().text);
    ASSERT_EQ(r.pages.size(), GetParam().cutsPerPage.size());
    for (size_t i = 0; i < r.pages.size(); ++i) {
        EXPECT_EQ(r.pages[i].cuts.size(), GetParam().cutsPerPage[i]) << "page " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, OutputPagesTest,
    ::testing::Values(
        // Page end held back behind the drawing (an echo came between).
        PageCase{"M0,0,D10,0\nH TT0,\nM1,1,D2,2\n", {1, 1}},
        // Page end written ahead of the page's drawing; the next page's
        // prologue closes it.
        PageCase{"TT0,\nM0,0,D10,0\nD10,10\nH \nM5,5,D6,6\n", {2, 1}},
        // A page without drawing, then a page whose end precedes its drawing.
        PageCase{"TT0,\nTT0,\nM1,1,D2,2\n", {0, 1}},
        // Nothing after the last page end adds no page; no text gives one empty page.
        PageCase{"M1,1,D2,2\nTT0,\n", {1}}, PageCase{"", {0}}, PageCase{"H \n", {0}}));

TEST_F(OutputReaderTest, EveryPageStartsAtTheOriginWithItsOwnChainNumbers) {
    OutputReading r = Read("M3,4,D6,8\nH TT0,\nM6,8,D0,0\n");
    ASSERT_EQ(r.pages.size(), 2u);
    EXPECT_NEAR(r.pages[1].travel, 10, 1e-9);
    EXPECT_EQ(r.pages[1].cuts[0].chain, 1);
}

TEST_F(OutputReaderTest, ArbitraryBytesNeverFail) {
    std::mt19937 random(12345);
    const char alphabet[] = "MDWPBZJT)!*L\\,.-0123456789 \n\x03\x80\xff";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        int n = static_cast<int>(random() % 200);
        for (int i = 0; i < n; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
        OutputReading r = Read(text);
        ASSERT_FALSE(r.pages.empty());
        for (const OutputPage& p : r.pages) {
            for (const Cut& c : p.cuts) ASSERT_FALSE(c.points.empty());
        }
    }
}

}  // namespace
