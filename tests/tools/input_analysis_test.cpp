#include "tools/input_analysis.h"

#include <gtest/gtest.h>

#include <string>

#include "common/memory.h"
#include "common/monitor_state.h"

namespace {

InputAnalysis Analyse(const std::string& job, size_t writeSize = 65536) {
    return AnalyseInput(reinterpret_cast<const uint8_t*>(job.data()), job.size(), 1, 6, writeSize);
}

class InputAnalysisTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetMonitorState(); }
};

// A large square drawn first, a small one inside it second.
const char kSquareInSquare[] =
    "s,M0,0,D1000,0,1000,1000,0,1000,0,0,M400,400,D600,400,600,600,400,600,400,400,TT0,";

TEST_F(InputAnalysisTest, SquareInsideASquare) {
    int64_t before = LiveAllocationCount();
    InputAnalysis a = Analyse(kSquareInSquare);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_TRUE(a.translated);
    ASSERT_EQ(a.pages.size(), 1u);
    const InputPage& p = a.pages[0];
    // M, D, M, D and TT0: the s header is not counted, and a D with four points is one command.
    EXPECT_EQ(p.commands, 5);
    EXPECT_EQ(p.chains, 2);
    EXPECT_EQ(p.closedChains, 2);
    EXPECT_EQ(p.openChains, 0);
    EXPECT_EQ(p.deepestNesting, 2);
    // In input order: the origin is the big square's start, whose end is its
    // start; then over to the small one.
    EXPECT_NEAR(p.travel, 565.6854249, 1e-6);
    EXPECT_EQ(p.lifts, 2);
    // The result is still in scope here, so it may not itself hold counted memory.
    EXPECT_EQ(LiveAllocationCount(), before);
}

TEST_F(InputAnalysisTest, PagesAndTheirCommands) {
    InputAnalysis a = Analyse("s,M0,0,D100,0 H TT0,M50,50,D0,100 TT0,");
    ASSERT_TRUE(a.ok) << a.error;
    ASSERT_EQ(a.pages.size(), 2u);
    EXPECT_EQ(a.pages[0].commands, 4);
    EXPECT_EQ(a.pages[1].commands, 3);
    EXPECT_EQ(a.pages[0].chains, 1);
    EXPECT_EQ(a.pages[1].chains, 1);
    EXPECT_NEAR(a.pages[1].travel, 70.7106781, 1e-6);
}

TEST_F(InputAnalysisTest, SmallWritesGiveTheSameFigures) {
    InputAnalysis whole = Analyse(kSquareInSquare);
    // Seven bytes are fewer than either D command has, so commands are split across writes and
    // must be joined again.
    InputAnalysis small = Analyse(kSquareInSquare, 7);
    ASSERT_TRUE(small.ok);
    ASSERT_EQ(small.pages.size(), whole.pages.size());
    EXPECT_EQ(small.pages[0].chains, whole.pages[0].chains);
    EXPECT_DOUBLE_EQ(small.pages[0].travel, whole.pages[0].travel);
}

TEST_F(InputAnalysisTest, AJobWithoutHeaderHasNoChains) {
    // Without the s header no chains are built, but TT0 still separates pages and commands are
    // still counted.
    InputAnalysis a = Analyse("M0,0,D100,0 TT0,D5,5 ");
    ASSERT_TRUE(a.ok);
    EXPECT_FALSE(a.translated);
    ASSERT_EQ(a.pages.size(), 2u);
    EXPECT_EQ(a.pages[0].commands, 3);
    EXPECT_EQ(a.pages[1].commands, 1);
    EXPECT_EQ(a.pages[0].chains, 0);
}

TEST_F(InputAnalysisTest, NoMemoryToSetUpAPageIsAnErrorNamingThePage) {
    const std::string job = std::string(kSquareInSquare) + "M0,0,D5,5 TT0,W0,0,100,0,0,3600 ";
    const int64_t before = LiveAllocationCount();
    // The first page's set-up is the first allocation after the count.
    FailAllocationsAfter(0);
    InputAnalysis first = Analyse(job);
    ClearAllocationFailure();
    EXPECT_FALSE(first.ok);
    EXPECT_NE(first.error.find("page 1"), std::string::npos) << first.error;
    EXPECT_TRUE(first.pages.empty());
    EXPECT_EQ(LiveAllocationCount(), before);
    // A page after a page end whose set-up fails ends the analysis there too,
    // rather than reading on with no store.
    bool laterPage = false;
    for (int64_t n = 1; n < 1000 && !laterPage; ++n) {
        FailAllocationsAfter(n);
        InputAnalysis a = Analyse(job);
        ClearAllocationFailure();
        ASSERT_EQ(LiveAllocationCount(), before) << n;
        laterPage = !a.ok && a.error.find("page 2") != std::string::npos;
        if (laterPage) {
            EXPECT_TRUE(a.pages.empty());
        }
    }
    EXPECT_TRUE(laterPage);
}

TEST_F(InputAnalysisTest, FailEveryAllocationInTurn) {
    const std::string job = std::string(kSquareInSquare) + "M0,0,D5,5 TT0,W0,0,100,0,0,3600 ";
    int64_t before = LiveAllocationCount();
    bool completed = false;
    for (int64_t n = 0; n < 1000 && !completed; ++n) {
        FailAllocationsAfter(n);
        InputAnalysis a = Analyse(job);
        // Disarmed before the ASSERT below, which leaves the test at once when it fails and would
        // otherwise carry the allocation failure into later tests.
        ClearAllocationFailure();
        ASSERT_EQ(LiveAllocationCount(), before) << "after failing allocation " << n;
        if (!a.ok) {
            EXPECT_FALSE(a.error.empty());
            continue;
        }
        // Once the store could be had, every page is there; a later failure
        // only leaves figures out.
        ASSERT_GE(a.pages.size(), 1u);
        // The third page is the lone W after the last TT0. Its one chain shows that the analysis
        // got to the end with its figures; the bound of 1000 stops the loop if that never happens.
        if (a.pages.size() == 3 && a.pages[2].chains == 1) completed = true;
    }
    EXPECT_TRUE(completed);
}

}  // namespace
