// The figures of small known jobs, from the bytes the library really sends
// to its port: the input analysis and the reading of the output meet in the stats.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>

#include "common/monitor_state.h"
#include "tests/tools/svg_document.h"
#include "tools/job_stats.h"
#include "tools/job_view.h"
#include "tools/svg_writer.h"

namespace {

// Holds copies, so that the figures outlive the JobView they were taken from.
struct Figures {
    std::string output;
    JobStats stats;
    OutputReading reading;
};

// The job as a file, viewed as `cutmon preview` and `cutmon stats` view it.
Figures FiguresOf(const std::string& job, int32_t sortMode = 1) {
    Figures f;
    char path[] = "/tmp/cutmon-figures-XXXXXX";
    int fd = mkstemp(path);
    // EXPECT and a plain return, because gtest's ASSERT macros cannot be used in a function that
    // returns a value. The caller then gets empty figures and fails on its own checks.
    EXPECT_GE(fd, 0);
    if (fd < 0) return f;
    EXPECT_EQ(write(fd, job.data(), job.size()), static_cast<ssize_t>(job.size()));
    close(fd);
    ViewSettings settings;
    settings.sortMode = sortMode;
    JobView view;
    std::string error;
    EXPECT_TRUE(LoadJobView(path, settings, view, error)) << error;
    // Removed whether or not loading worked; from here on only what the view holds in memory is
    // used.
    unlink(path);
    f.output.assign(view.output.begin(), view.output.end());
    f.reading = view.reading;
    f.stats = ComputeStats(view.reading, view.input);
    return f;
}

class JobFiguresTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetMonitorState(); }
};

TEST_F(JobFiguresTest, SquareInsideASquareIsCutInnerFirst) {
    Figures f = FiguresOf(
        "s,M0,0,D1000,0,1000,1000,0,1000,0,0,M400,400,D600,400,600,600,400,600,400,400,TT0,");
    // The TT0 that ends the input stands first in the output, ahead of the drawing it belongs to.
    ASSERT_EQ(f.output,
              "TT0,\nM400,400,D600,400,600,600,400,600,400,400\nM0,0,D1000,0,1000,1000,"
              "0,1000,0,0\n");
    ASSERT_EQ(f.stats.pages.size(), 1u);
    const PageStats& p = f.stats.job;
    EXPECT_EQ(p.commands, 5);
    // A segment is one drawing command's cut, not one edge: each square is a single D with four
    // points.
    EXPECT_EQ(p.segments, 2);
    EXPECT_EQ(p.kindCount[static_cast<int>(CutKind::Line)], 2);
    EXPECT_EQ(p.chains, 2);
    EXPECT_EQ(p.closedChains, 2);
    EXPECT_EQ(p.openChains, 0);
    EXPECT_EQ(p.deepestNesting, 2);
    // Four sides of 200 and four of 1000: 800 + 4000.
    EXPECT_NEAR(p.cutLength, 4800, 1e-9);
    EXPECT_NEAR(p.inputTravel, 565.6854249, 1e-6);
    // Inner first costs the diagonal twice, from the origin to 400,400 and back to 0,0. In input
    // order the first move has no length, so the diagonal counts once.
    EXPECT_NEAR(p.travel, 1131.3708499, 1e-6);
    EXPECT_EQ(p.lifts, 2);
    // In the output the small square is chain 1.
    EXPECT_DOUBLE_EQ(f.reading.pages[0].cuts[0].start.x, 400);
    EXPECT_EQ(f.reading.pages[0].cuts[0].chain, 1);
}

TEST_F(JobFiguresTest, TwoPensAreCutPenByPen) {
    Figures f = FiguresOf("s,J1 M0,0,D100,0,100,100 J2 M500,0,D600,0 J1 M1000,0,D1100,0 TT0,");
    // Both J1 chains come before the J2 one. The J2 line is also turned round: from 1100,0 its end
    // at 600,0 is 500 away, its start at 500,0 is 600 away.
    ASSERT_EQ(f.output, "TT0,\nJ1 M0,0,D100,0,100,100\nM1000,0,D1100,0\nJ2 M600,0,D500,0\n");
    const PageStats& p = f.stats.job;
    EXPECT_EQ(p.commands, 10);
    EXPECT_EQ(p.segments, 3);
    EXPECT_EQ(p.chains, 3);
    EXPECT_EQ(p.openChains, 3);
    EXPECT_EQ(p.deepestNesting, 1);
    EXPECT_NEAR(p.cutLength, 400, 1e-9);
    // From 100,100 to 500,0 is 412.31, and from 600,0 to 1000,0 another 400.
    EXPECT_NEAR(p.inputTravel, 812.3105626, 1e-6);
    // From 100,100 to 1000,0 is 905.54, and from 1100,0 to 600,0 another 500. Grouping by pen
    // makes the way longer than in input order.
    EXPECT_NEAR(p.travel, 1405.5385138, 1e-6);
    EXPECT_EQ(p.lifts, 3);

    // The input travel is a list with one entry per page; this job has one page, so the job's
    // total serves as that entry.
    SvgDocument doc = ParseSvg(WriteSvg(f.reading, InputTravel{true, {p.inputTravel}}, "pens"));
    ASSERT_TRUE(doc.wellFormed) << doc.error;
    auto pens = doc.Find("g", "pen");
    ASSERT_EQ(pens.size(), 2u);
    EXPECT_EQ(pens[0]->Attr("data-pen"), "1");
    EXPECT_EQ(pens[1]->Attr("data-pen"), "2");
    auto chains = doc.Find("path", "chain");
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_EQ(chains[0]->Attr("data-chain"), "1");
    EXPECT_EQ(chains[1]->Attr("data-chain"), "2");
    EXPECT_EQ(chains[2]->Attr("data-chain"), "3");
    // Chains are numbered in output order, so chain 2 is the second J1 line and chain 3 the J2
    // line.
    EXPECT_TRUE(doc.Inside(doc.IndexOf(chains[1]), doc.IndexOf(pens[0])));
    EXPECT_TRUE(doc.Inside(doc.IndexOf(chains[2]), doc.IndexOf(pens[1])));
    // 1405.54 / 812.31 = 1.730, shown with two decimals.
    EXPECT_EQ(doc.ById("legend-ratio")->text, "Travel ratio, cutting order / input order: 1.73");
}

TEST_F(JobFiguresTest, TwoPagesEachFromTheOrigin) {
    Figures f = FiguresOf("s,M0,0,D100,0 TT0,M0,100,D100,100 TT0,");
    ASSERT_EQ(f.output, "TT0,\nM0,0,D100,0\nTT0,\nM0,100,D100,100\n");
    ASSERT_EQ(f.stats.pages.size(), 2u);
    EXPECT_EQ(f.stats.pages[0].commands, 3);
    EXPECT_EQ(f.stats.pages[1].commands, 3);
    EXPECT_EQ(f.stats.pages[0].segments, 1);
    EXPECT_EQ(f.stats.pages[1].segments, 1);
    EXPECT_NEAR(f.stats.pages[0].travel, 0, 1e-9);
    // From the origin to 0,100. Had the position been carried over from 100,0, where page 1 ended,
    // this would be 141.42.
    EXPECT_NEAR(f.stats.pages[1].travel, 100, 1e-9);
    EXPECT_NEAR(f.stats.pages[1].inputTravel, 100, 1e-9);
    EXPECT_EQ(f.stats.job.chains, 2);
    EXPECT_EQ(f.stats.job.lifts, 2);
    EXPECT_NEAR(f.stats.job.cutLength, 200, 1e-9);
}

TEST_F(JobFiguresTest, ArbitraryJobsGiveAWellFormedPicture) {
    // The fixed seed and the plain remainder below give the same jobs on every run, so a failing
    // round can be repeated.
    std::mt19937 random(2024);
    const char alphabet[] = "MDWBZJLT)!*H\\,.-0123456789 \n\x03";
    for (int round = 0; round < 150; ++round) {
        std::string job = "s,";
        int n = static_cast<int>(random() % 300);
        // The minus 1 leaves out the string's closing null; \x03 stays in, a character that XML
        // 1.0 does not allow.
        for (int i = 0; i < n; ++i) job += alphabet[random() % (sizeof alphabet - 1)];
        Figures f = FiguresOf(job);
        InputTravel input{true, {}};
        for (const PageStats& p : f.stats.pages) input.perPage.push_back(p.inputTravel);
        // The raw job text goes in as the last argument too, so its odd characters reach the
        // writer directly as well as through the reading.
        SvgDocument doc = ParseSvg(WriteSvg(f.reading, input, job));
        ASSERT_TRUE(doc.wellFormed) << doc.error << " for " << job;
        size_t chains = 0;
        for (const OutputPage& p : f.reading.pages) chains += static_cast<size_t>(p.chainCount);
        // Each chain must appear as exactly one path, summed over all pages, even for jobs that
        // draw nothing.
        ASSERT_EQ(doc.Find("path", "chain").size(), chains) << job;
    }
}

}  // namespace
