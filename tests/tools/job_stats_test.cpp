/*
 * Feeds ComputeStats an output text read by ReadOutput together with hand-made input figures, and
 * checks how the two are merged by page, summed for the job and formatted. The input figures
 * differ from what the output gives, so a total shows which side it came from.
 */
#include "tools/job_stats.h"

#include <gtest/gtest.h>

#include <string>

#include "common/monitor_state.h"

namespace {

OutputReading Read(const std::string& text) {
    return ReadOutput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

class JobStatsTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetMonitorState(); }
};

TEST_F(JobStatsTest, OutputAndInputFiguresMeetByPage) {
    InputAnalysis input;
    input.ok = true;
    input.translated = true;
    // The output has two chains and two lifts, while these pages add up to three of each: the
    // job's chains are expected from here, its lifts from the output.
    input.pages = {{12, 2, 1, 1, 2, 80.5, 2}, {3, 1, 0, 1, 1, 4, 1}};
    JobStats s = ComputeStats(
        Read("M10,10,D20,10,20,20\nWP1,20,20,25,28.7,30,20\nH TT0,\nWP0,3,4,-3,4,3,4\n"), input);
    ASSERT_EQ(s.pages.size(), 2u);
    EXPECT_EQ(s.pages[0].commands, 12);
    EXPECT_EQ(s.pages[0].segments, 2);
    EXPECT_EQ(s.pages[0].kindCount[static_cast<int>(CutKind::Arc)], 1);
    EXPECT_EQ(s.pages[1].kindCount[static_cast<int>(CutKind::Circle)], 1);
    EXPECT_EQ(s.job.segments, 3);
    EXPECT_EQ(s.job.chains, 3);
    EXPECT_EQ(s.job.openChains, 1);
    EXPECT_EQ(s.job.closedChains, 2);
    EXPECT_EQ(s.job.deepestNesting, 2);  // the deepest page's, not a sum
    EXPECT_NEAR(s.job.inputTravel, 84.5, 1e-9);
    // Each page starts at the origin: to 10,10 on the first, to 3,4 on the second.
    EXPECT_NEAR(s.job.travel, 14.1421356 + 5, 1e-6);
    EXPECT_EQ(s.job.lifts, 2);

    std::string json = FormatStatsJson(s);
    // With no circle counted, this is the first page's entry; the job's total would show one.
    EXPECT_NE(json.find("\"segmentsByKind\": {\"line\": 1, \"arc\": 1, \"circle\": 0, \"bezier\": "
                        "0, \"ellipse\": 0}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"travelCuttingOrder\": 19.1"), std::string::npos) << json;
    std::string table = FormatStatsTable(s);
    EXPECT_NE(table.find("page 2"), std::string::npos) << table;
    EXPECT_NE(table.find("deepest nesting"), std::string::npos) << table;
}

}  // namespace
