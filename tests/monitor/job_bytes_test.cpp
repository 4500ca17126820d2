// Whole jobs through the entry points with the real translation: the bytes
// at the port do not depend on how the spooler cut the job into writes, a job
// without a header comes out byte for byte, and a job whose translation
// cannot get memory still reaches the port.
#include <random>

#include "tests/monitor/monitor_fixture.h"

namespace {

const std::string kJob =
    "s,H\nJ1\nM0,0\nD4000,0,4000,4000,0,4000,0,0\nM1000,1000\n"
    "D3000,1000,3000,3000,1000,3000,1000,1000\nJ2\nW6000,2000,1000,0,0,3600\nH\n";

const std::string kTwoPages = "s,H\nM0,0\nD100,0,100,100\nTT0\nM500,500\nD600,500\nTT0\nH\n";

class JobBytesTest : public MonitorTest {
  protected:
    // Runs a whole job on a port of the other kind, cut into writes of the
    // given sizes (the last size repeats); returns what reached the port.
    // With failAfter >= 0, the allocations of the writes fail after that many.
    std::string Run(const std::string& job, const std::vector<size_t>& sizes,
                    int64_t failAfter = -1) {
        ResetFakePort();
        HANDLE h = Open(u"COM1:");
        EXPECT_TRUE(Start(h));
        if (failAfter >= 0) FailAllocationsAfter(failAfter);
        size_t at = 0, k = 0;
        while (at < job.size()) {
            size_t n = std::min(sizes[std::min(k++, sizes.size() - 1)], job.size() - at);
            EXPECT_EQ(Write(h, job.substr(at, n)), int64_t(n));
            at += n;
        }
        EXPECT_TRUE(EndDocPort(h));
        ClearAllocationFailure();
        EXPECT_TRUE(ClosePort(h));
        return fakePort.taken;
    }
};

}  // namespace

TEST_F(JobBytesTest, ATranslatedJobInOrderOfCutting) {
    EXPECT_EQ(Run(kJob, {kJob.size()}),
              "H \nJ1 M1000,1000,D3000,1000,3000,3000,1000,3000,1000,1000\n"
              "M0,0,D4000,0,4000,4000,0,4000,0,0\nJ2 WP0,7000,2000,5000,2000,7000,2000\nH \n");
}

TEST_F(JobBytesTest, OneWriteOrManySmallWritesGiveTheSameBytes) {
    for (const std::string& job : {kJob, kTwoPages}) {
        ScriptMessageAnswers(std::vector<int32_t>(4, IDOK));
        const std::string whole = Run(job, {job.size()});
        ASSERT_FALSE(whole.empty());
        // The header has to lie in the first write; after it, any cut.
        for (size_t size : {1, 2, 3, 5, 7, 16}) {
            ScriptMessageAnswers(std::vector<int32_t>(4, IDOK));
            EXPECT_EQ(Run(job, {4, size}), whole) << "writes of " << size;
        }
        std::mt19937 random(12345);
        for (int round = 0; round < 20; ++round) {
            std::vector<size_t> sizes{4};
            for (int i = 0; i < 40; ++i) sizes.push_back(1 + random() % 9);
            ScriptMessageAnswers(std::vector<int32_t>(4, IDOK));
            EXPECT_EQ(Run(job, sizes), whole) << "round " << round;
        }
    }
}

TEST_F(JobBytesTest, PagesAnsweredOkThenCancel) {
    ScriptMessageAnswers({IDOK, IDOK});
    const std::string all = Run(kTwoPages, {kTwoPages.size()});
    ScriptMessageAnswers({IDOK, IDCANCEL});
    const std::string two = Run(kTwoPages, {kTwoPages.size()});
    ScriptMessageAnswers({IDCANCEL});
    const std::string one = Run(kTwoPages, {kTwoPages.size()});
    // The page-end text goes out with the text before the page's first cut.
    EXPECT_EQ(one, "H TT0,\nM0,0,D100,0,100,100\n");
    EXPECT_EQ(two, one + "TT0,\nM500,500,D600,500\n");
    EXPECT_GT(all.size(), two.size());
    EXPECT_EQ(all.substr(0, two.size()), two);
}

TEST_F(JobBytesTest, AJobWithoutAHeaderComesOutByteForByte) {
    std::string job;
    std::mt19937 random(7);
    for (int i = 0; i < 5000; ++i) job.push_back(char(random() & 0xFF));
    job[0] = 'x';  // no header
    EXPECT_EQ(Run(job, {job.size()}), job);
    EXPECT_EQ(Run(job, {1, 3, 64, 1000}), job);
}

TEST_F(JobBytesTest, WithoutMemoryForTheTranslationTheJobReachesThePortAsItCame) {
    EXPECT_EQ(Run(kJob, {kJob.size()}, 0), kJob.substr(2));
    EXPECT_EQ(Run(kJob, {9, 4}, 0), kJob.substr(2));
}

TEST_F(JobBytesTest, FailingEveryAllocationInTurnNeverLosesControl) {
    ScriptMessageAnswers(std::vector<int32_t>(2, IDOK));
    const std::string full = Run(kTwoPages, {kTwoPages.size()});
    for (int64_t n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        ResetMonitorState();
        ScriptMessageAnswers(std::vector<int32_t>(2, IDOK));
        const std::string out = Run(kTwoPages, {8, 5}, n);
        EXPECT_FALSE(out.empty());
        // A page that could not be set up gives the translation up: nothing of
        // it outlives the document.
        EXPECT_EQ(LiveAllocationCount(), baseline) << "held after the document";
        while (state.ports.head != nullptr) ClosePort(state.ports.head);
        ResetMonitorState();
        EXPECT_EQ(LiveAllocationCount(), baseline);
    }
    ResetMonitorState();
    ScriptMessageAnswers(std::vector<int32_t>(2, IDOK));
    EXPECT_EQ(Run(kTwoPages, {8, 5}), full);
}

TEST_F(JobBytesTest, NothingThatCanNeverBeSentIsRecorded) {
    // After output has stopped, the circles that follow, in the same write
    // and in later ones, can never reach the port: none is recorded, and the
    // end releases everything the document held.
    std::string circles;
    for (int i = 0; i < 2000; ++i) {
        circles += "W" + std::to_string(1000 + 10 * i) + ",1000,50,0,0,3600\n";
    }
    struct Case {
        const char* what;
        const char* header;
        std::vector<int32_t> answers;
        uint32_t controllerExit;
        int32_t pageNumber;  // the page the last prompt named
        std::string taken;
    };
    const Case cases[] = {
        {"a Cancel at page 1", "s,", {IDCANCEL}, 2, 2, "H TT0,\nM0,0,D100,0,100,100\n"},
        {"the controller's answer", "s,c1", {}, 7, 1, ""},
    };
    SetRegistryString(u"Software\\Wow6432Node\\Halvorne\\Varnelle", u"EXENAME", u"C:\\v.exe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetFakePort();
        SimulateController(true, true, c.controllerExit);
        ScriptMessageAnswers(c.answers);
        HANDLE h = Open(u"COM1:");
        const int64_t held = LiveAllocationCount();
        ASSERT_TRUE(Start(h));
        const std::string first =
            c.header + std::string("H\nM0,0\nD100,0,100,100\nTT0\n") + circles;
        EXPECT_EQ(Write(h, first), int64_t(first.size()));
        EXPECT_EQ(state.store.segmentCount, 0);
        const std::string more = circles + "TT0\n" + circles;
        EXPECT_EQ(Write(h, more), int64_t(more.size()));
        EXPECT_EQ(state.store.segmentCount, 0);
        EXPECT_EQ(state.job.pageNumber, c.pageNumber);
        EXPECT_TRUE(EndDocPort(h));
        EXPECT_EQ(LiveAllocationCount(), held) << "held after the document";
        EXPECT_EQ(fakePort.taken, c.taken);
        EXPECT_TRUE(ClosePort(h));
    }
}

TEST_F(JobBytesTest, ClosingAPortAfterACancelledPageHoldsNothing) {
    // A USB port cancels the flush at the page end; the rest saved there must
    // go whether the document is ended first or the port closed in its middle.
    for (bool endDoc : {true, false}) {
        ResetFakePort();
        fakePort.writeSteps = {{FALSE, 0, ERROR_CANCELLED}};
        const int64_t before = LiveAllocationCount();
        HANDLE h = Open(u"USB001");
        ASSERT_TRUE(Start(h));
        EXPECT_EQ(Write(h, "s,M0,0\nD100,0\nTT0\nD200,0\n"), 25);
        EXPECT_EQ(state.job.document.outputAborted, 1);
        if (endDoc) {
            EXPECT_TRUE(EndDocPort(h));
        }
        EXPECT_TRUE(ClosePort(h));
        EXPECT_EQ(LiveAllocationCount(), before)
            << (endDoc ? "EndDocPort first" : "closed mid-document");
    }
}
