// The Linux build's bytes for the jobs that the Windows tests run through the
// DLL under Wine. The expected files beside the jobs are what this build
// gives; the Windows tests require the same bytes, so a change of output on
// either side shows here or there. To write the files anew after an intended
// change of output, run this test with CUTMON_WRITE_EXPECTED=1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/monitor_state.h"
#include "common/parallel.h"
#include "monitor/monitor_entry.h"
#include "platform/posix/platform_control.h"
#include "tests/support/fake_port.h"
#include "tests/win32/document_run.h"
#include "tests/win32/large_page.h"

namespace {

const WideChar* const kMonitorKey =
    u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\cutmon test";

std::string FixturePath(const std::string& name) {
    return std::string(CUTMON_FIXTURE_DIR) + name;
}

std::string ReadFile(const std::string& name) {
    std::ifstream in(FixturePath(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot open " << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Case {
    const char* job;
    size_t writeSize;
    void (*settings)();
    const char* expected;
    const char* header;  // replaces the job's own two-byte header, or null
};

// The Windows tests' jobs, settings and write sizes. Every page prompt is
// answered Cancel; under Wine it meets no active session, which the library
// takes as a refusal too.
const Case kCases[] = {
    {"jobs/passthrough.job", 65536, [] {}, "expected/passthrough.out", nullptr},
    {"jobs/passthrough.job", 7, [] {}, "expected/passthrough.out", nullptr},
    {"jobs/figures.job", 65536, [] {}, "expected/figures.out", nullptr},
    {"jobs/figures.job", 5, [] {}, "expected/figures.out", nullptr},
    {"jobs/figures.job", 13, [] {}, "expected/figures.out", nullptr},
    {"jobs/figures.job", 65536, [] { SetRegistryDword(kMonitorKey, u"SortMode", 0); },
     "expected/figures_sort0.out", nullptr},
    {"jobs/figures.job", 65536,
     [] {
         SetRegistryDword(kMonitorKey, u"SamePoint", 30);
         SetRegistryDword(kMonitorKey, u"SameBlock", 0);
     },
     "expected/figures_point30_block0.out", nullptr},
    {"jobs/figures.job", 65536,
     [] {
         SetRegistryString(u"Software\\Wow6432Node\\Halvorne\\VX15B Controller", u"EXENAME",
                           u"controller");
         SimulateController(true, true, 2);
     },
     "expected/figures.out", "s,c1"},
    {"jobs/pages.job", 65536, [] {}, "expected/pages_cancel.out", nullptr},
    {"jobs/pages.job", 3, [] {}, "expected/pages_cancel.out", nullptr},
};

class ExpectedBytesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        ResetPlatform();
        ResetFakePort();
    }
    void TearDown() override { ResetMonitorState(); }
};

TEST_F(ExpectedBytesTest, LinuxBuildGivesTheExpectedBytesOfTheWindowsTests) {
    const bool write = std::getenv("CUTMON_WRITE_EXPECTED") != nullptr;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.job) + " in writes of " + std::to_string(c.writeSize) + " to " +
                     c.expected);
        ResetMonitorState();
        ResetPlatform();
        ResetFakePort();
        SetMessageFallback(MessageFallback::Always, IDCANCEL);
        AddPrinter(u"Cutter", u"Generic Cutter", u"Cutter");
        c.settings();
        LPMONITOREX table = InitializePrintMonitor(const_cast<LPWSTR>(kMonitorKey));
        ASSERT_NE(table, nullptr);

        std::string job = ReadFile(c.job);
        if (c.header != nullptr) job = c.header + job.substr(2);
        DocumentRun run = RunDocument(table->Monitor, u"COM1:", u"Cutter", job, c.writeSize);
        ASSERT_TRUE(run.started);
        EXPECT_TRUE(run.ended);
        EXPECT_TRUE(run.closed);
        EXPECT_EQ(run.written, run.lengths);
        if (write) {
            std::ofstream(FixturePath(c.expected), std::ios::binary) << fakePort.taken;
        }
        EXPECT_EQ(fakePort.taken, ReadFile(c.expected));
    }
}

// The large page on one thread and split into parts, which the DLL must
// match by digest.
TEST_F(ExpectedBytesTest, LargePageGivesOneDigestHoweverItsStagesSplit) {
    const bool write = std::getenv("CUTMON_WRITE_EXPECTED") != nullptr;
    const std::string job = LargePageJob();
    for (int32_t parts : {1, 4}) {
        SCOPED_TRACE("parts " + std::to_string(parts));
        ResetMonitorState();
        ResetPlatform();
        ResetFakePort();
        SetMessageFallback(MessageFallback::Always, IDCANCEL);
        AddPrinter(u"Cutter", u"Generic Cutter", u"Cutter");
        LPMONITOREX table = InitializePrintMonitor(const_cast<LPWSTR>(kMonitorKey));
        ASSERT_NE(table, nullptr);
        ForcePartsForTests(parts);
        DocumentRun run = RunDocument(table->Monitor, u"COM1:", u"Cutter", job, 65536);
        ForcePartsForTests(0);
        ASSERT_TRUE(run.started);
        EXPECT_TRUE(run.ended);
        EXPECT_GT(fakePort.taken.size(), job.size() / 2) << "the page was translated";
        const std::string digest = BytesDigest(fakePort.taken);
        if (write && parts == 1) {
            std::ofstream(FixturePath("expected/large_page.digest"), std::ios::binary) << digest;
        }
        EXPECT_EQ(digest, ReadFile("expected/large_page.digest"));
    }
}

// The settings cases only show the settings when their bytes differ.
TEST_F(ExpectedBytesTest, EachSettingChangesTheFiguresJob) {
    const std::string figures = ReadFile("expected/figures.out");
    EXPECT_NE(ReadFile("expected/figures_sort0.out"), figures);
    EXPECT_NE(ReadFile("expected/figures_point30_block0.out"), figures);
}

}  // namespace
