// `cutmon preview` and `cutmon stats` as a user runs them: arguments, exit
// codes and the files they write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/monitor_state.h"
#include "tests/tools/svg_document.h"
#include "tools/commands.h"

namespace {

// Calls the two command functions in-process with an argument list and checks the exit code, the
// SVG file or the captured standard output. SetUp puts a job with two page ends into a fresh
// temporary directory, so paths built from dir and job can be used only inside a test. Run turns a
// list of strings into argv, with the command's own name first.
class ViewCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/cutmon-view-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        job = dir + "/job.plt";
        // The controller is asked for: a view never runs it, and asks nothing.
        std::ofstream(job) << "s,c1M0,0,D100,0 TT0,M0,100,D100,100,100,200 TT0,";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // args is taken by value: argv points into these copies, which live until the command returns.
    // The closing null is not counted, so {"stats", "-h"} gives an argc of 2.
    int Run(int (*command)(int, char**), std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return command(static_cast<int>(args.size()), argv.data());
    }
    std::string dir, job;
};

TEST_F(ViewCommandsTest, PreviewWritesEveryPage) {
    std::string out = dir + "/out.svg";
    ASSERT_EQ(Run(RunPreviewCommand, {"preview", job, "-o", out, "--sort-mode", "1"}), 0);
    std::ifstream in(out);
    std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SvgDocument doc = ParseSvg(svg);
    ASSERT_TRUE(doc.wellFormed) << doc.error;
    EXPECT_EQ(doc.Find("g", "page").size(), 2u);
    EXPECT_EQ(doc.Find("path", "chain").size(), 2u);
    EXPECT_EQ(doc.ById("legend-segments")->text, "Segments: 2");
    // The first page starts at 0,0 and the second at 0,100. A sum of 100.0 fits lifts measured
    // from 0,0 on each page; from 100,0, where the first page ends, the second lift would be about
    // 141.4.
    EXPECT_EQ(doc.ById("legend-input-travel")->text, "Lifted travel in input order: 100.0");
}

TEST_F(ViewCommandsTest, StatsWritesJson) {
    testing::internal::CaptureStdout();
    int rc = Run(RunStatsCommand, {"stats", job, "--json"});
    // Fetched before the ASSERT, which leaves the test on failure and would otherwise leave stdout
    // captured.
    std::string text = testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0);
    EXPECT_NE(text.find("\"bladeLifts\": 2\n  }"), std::string::npos) << text;
    EXPECT_NE(text.find("\"segments\": 2"), std::string::npos) << text;
}

// 0 stands for help, 2 for a command line that cannot be accepted, 1 for a well-formed one whose
// file cannot be read or written.
TEST_F(ViewCommandsTest, ExitCodes) {
    struct Case {
        int (*command)(int, char**);
        std::vector<std::string> args;
        int rc;
    } cases[] = {
        {RunPreviewCommand, {"preview", "--help"}, 0},
        {RunStatsCommand, {"stats", "-h"}, 0},
        {RunPreviewCommand, {"preview", job}, 2},                              // no -o
        {RunPreviewCommand, {"preview", "-o", dir + "/x.svg"}, 2},             // no job
        {RunPreviewCommand, {"preview", job, "-o"}, 2},                        // -o without name
        {RunStatsCommand, {"stats", job, "--same-block"}, 2},                  // no value
        {RunStatsCommand, {"stats", job, "--sort-mode=4294967296"}, 2},        // beyond a DWORD
        {RunStatsCommand, {"stats", job, "--colour"}, 2},                      // unknown option
        {RunStatsCommand, {"stats", job, job}, 2},                             // two jobs
        {RunStatsCommand, {"stats", dir + "/missing.plt"}, 1},                 // unreadable
        {RunPreviewCommand, {"preview", job, "-o", dir + "/no/such.svg"}, 1},  // unwritable
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int rc = Run(c.command, c.args);
        testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.rc) << c.args.back() << ": " << err;
        if (c.rc != 0) {
            EXPECT_FALSE(err.empty()) << c.args.back();
        }
    }
}

}  // namespace
