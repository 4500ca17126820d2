// Jobs through WritePort and EndDocPort give the bytes the Linux build gives
// for them, and each port kind is written to as its kind asks.
#include <algorithm>

#include "tests/win32/dll_test_fixture.h"
#include "tests/win32/large_page.h"

namespace {

class JobsTest : public DllTest {
  protected:
    void SetUp() override {
        DllTest::SetUp();
        DefinePrinter(L"Cutter", L"Generic Cutter");
    }
    int CountCalls(const std::string& call) const {
        const std::vector<std::string> lines = CallLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), call));
    }
    // Both parallel-port probes report hardware ECP, or both fail.
    static void ProbesReportEcp(bool ecp) {
        fakePort.capsResult = ecp ? TRUE : FALSE;
        fakePort.capsWord = ecp ? 0x0100 : 0;
        fakePort.negotiateResult = ecp ? TRUE : FALSE;
        fakePort.writeMode = ecp ? 0x0100 : 0;
    }
    // Every write takes at most `most` bytes; when `shortFails`, a write
    // taken in part reports failure with ERROR_TIMEOUT.
    static void TakeAtMost(int64_t most, bool shortFails) {
        fakePort.otherWrites.take = most;
        fakePort.otherWrites.failWhenShort = shortFails;
        fakePort.otherWrites.error = ERROR_TIMEOUT;
    }
};

struct JobCase {
    const char* job;
    size_t writeSize;
    const char* expected;
};

// A job without a header, a translated job in one write and in many small
// writes (commands cut across writes; the first write holds the header whole,
// as a header only counts when the first write holds all of it), and a translated job of several
// pages whose page prompts meet no active session: nothing after the first page.
const JobCase kJobCases[] = {
    {"jobs/passthrough.job", 65536, "expected/passthrough.out"},
    {"jobs/passthrough.job", 7, "expected/passthrough.out"},
    {"jobs/figures.job", 65536, "expected/figures.out"},
    {"jobs/figures.job", 5, "expected/figures.out"},
    {"jobs/figures.job", 13, "expected/figures.out"},
    {"jobs/pages.job", 65536, "expected/pages_cancel.out"},
    {"jobs/pages.job", 3, "expected/pages_cancel.out"},
};

TEST_F(JobsTest, JobsGiveTheLinuxBuildsBytes) {
    const MONITOR& m = Initialize();
    for (const JobCase& c : kJobCases) {
        SCOPED_TRACE(std::string(c.job) + " in writes of " + std::to_string(c.writeSize));
        ResetFakePort();
        const std::string job = ReadFixture(c.job);
        ASSERT_FALSE(job.empty());
        DocumentRun run = RunDocument(m, L"COM1:", L"Cutter", job, c.writeSize);
        ASSERT_TRUE(run.opened && run.started);
        EXPECT_TRUE(run.allWritesOk);
        EXPECT_EQ(run.written, run.lengths) << "every write counts as written whole";
        EXPECT_TRUE(run.ended);
        EXPECT_TRUE(run.closed);
        EXPECT_EQ(fakePort.taken, ReadFixture(c.expected));
    }
}

// Large enough for the DLL to split its stages over the machine's cores.
TEST_F(JobsTest, LargePageGivesTheLinuxBuildsDigest) {
    const MONITOR& m = Initialize();
    ResetFakePort();
    DocumentRun run = RunDocument(m, L"COM1:", L"Cutter", LargePageJob(), 65536);
    ASSERT_TRUE(run.opened && run.started);
    EXPECT_TRUE(run.allWritesOk);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(BytesDigest(fakePort.taken), ReadFixture("expected/large_page.digest"));
}

TEST_F(JobsTest, ParallelPortInEcpModeIsPolledBeforeEveryWrite) {
    const MONITOR& m = Initialize();
    ProbesReportEcp(true);
    const std::string job = ReadFixture("jobs/passthrough.job");
    DocumentRun run = RunDocument(m, L"LPT1:", L"Cutter", job, 16);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(CountCalls("GetPrinterDataFromPort 0x160024"), 1);
    EXPECT_EQ(CountCalls("GetPrinterDataFromPort 0x160018"), 1);
    EXPECT_EQ(CountCalls("GetPrinterDataFromPort 0x160004"), static_cast<int>(run.lengths.size()));
    EXPECT_EQ(fakePort.taken, job);
}

TEST_F(JobsTest, ProfileLimitEndsTheWaitForAnOfflinePlotter) {
    ASSERT_TRUE(WriteProfileStringW(L"Windows", L"DeviceNotSelectedTimeout", L"1"));
    const MONITOR& m = Initialize();
    ProbesReportEcp(true);
    fakePort.otherStatus.status = 0x00;  // not selected
    HANDLE port = nullptr;
    ASSERT_TRUE(m.pfnOpenPortEx(const_cast<LPWSTR>(L"LPT1:"), const_cast<LPWSTR>(L"Cutter"), &port,
                                &portMonitor_));
    DOC_INFO_1W doc = {};
    ASSERT_TRUE(m.pfnStartDocPort(port, const_cast<LPWSTR>(L"Cutter"), 1, 1,
                                  reinterpret_cast<LPBYTE>(&doc)));
    char data[] = "IN;";
    DWORD written = 0;
    DWORD start = GetTickCount();
    EXPECT_FALSE(m.pfnWritePort(port, reinterpret_cast<LPBYTE>(data), 3, &written));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
    // One second from the profile, far short of the default of fifteen.
    DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, 1000u);
    EXPECT_LT(elapsed, 10000u);
    EXPECT_EQ(fakePort.taken, "");
    EXPECT_TRUE(m.pfnEndDocPort(port));
    EXPECT_TRUE(m.pfnClosePort(port));
    WriteProfileStringW(L"Windows", L"DeviceNotSelectedTimeout", nullptr);
}

TEST_F(JobsTest, ParallelPortWhoseProbesFailIsWrittenOnceAWrite) {
    const MONITOR& m = Initialize();
    ProbesReportEcp(false);
    const std::string job = ReadFixture("jobs/passthrough.job");
    DocumentRun run = RunDocument(m, L"LPT1:", L"Cutter", job, 16);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(CountCalls("GetPrinterDataFromPort 0x160024"), 1);
    EXPECT_EQ(CountCalls("GetPrinterDataFromPort 0x160018"), 0);
    EXPECT_EQ(CountCalls("GetPrinterDataFromPort 0x160004"), 0);
    EXPECT_EQ(CountCalls("WritePort 16"), static_cast<int>(job.size() / 16));
    EXPECT_EQ(fakePort.taken, job);
}

TEST_F(JobsTest, UsbPortContinuesShortWritesAndOtherPortsLeaveThemToTheSpooler) {
    const MONITOR& m = Initialize();
    const std::string job = ReadFixture("jobs/passthrough.job");
    ASSERT_GT(job.size(), 20u);

    TakeAtMost(5, true);
    DocumentRun usb = RunDocument(m, L"USB001", L"Cutter", job.substr(0, 20), 20);
    ASSERT_TRUE(usb.started);
    EXPECT_TRUE(usb.allWritesOk);
    EXPECT_EQ(usb.written, std::vector<DWORD>{20});
    EXPECT_EQ(fakePort.taken, job.substr(0, 20));
    EXPECT_EQ(CountCalls("GetPrinterDataFromPort 0x160024"), 0);

    ResetFakePort();
    TakeAtMost(5, false);
    DocumentRun com = RunDocument(m, L"COM1:", L"Cutter", job.substr(0, 20), 20);
    ASSERT_TRUE(com.started);
    EXPECT_EQ(com.written, std::vector<DWORD>{5});
    EXPECT_EQ(fakePort.taken, job.substr(0, 5));
}

TEST_F(JobsTest, TranslatedOutputReachesAPortThatTakesOnlyPartOfEachWrite) {
    const MONITOR& m = Initialize();
    const std::string job = ReadFixture("jobs/figures.job");
    for (const wchar_t* port : {L"USB001", L"COM1:"}) {
        ResetFakePort();
        TakeAtMost(100, true);
        DocumentRun run = RunDocument(m, port, L"Cutter", job, 65536);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(fakePort.taken, ReadFixture("expected/figures.out"));
    }
}

TEST_F(JobsTest, TranslatedOutputWaitsOutAPortThatTakesNothingForAWhile) {
    // A call that takes nothing, called a success or a failure, is a stall on
    // every port kind: retried until the port takes the bytes, none lost.
    const MONITOR& m = Initialize();
    const std::string job = ReadFixture("jobs/figures.job");
    struct Port {
        const wchar_t* name;
        const char* shown;
    };
    for (const Port& port :
         {Port{L"COM1:", "COM1:"}, Port{L"LPT1:", "LPT1:"}, Port{L"USB001", "USB001"}}) {
        for (BOOL result : {TRUE, FALSE}) {
            SCOPED_TRACE(std::string(port.shown) + (result ? " success" : " failure"));
            ResetFakePort();
            ProbesReportEcp(port.name[0] == L'L');
            fakePort.writeSteps = {{result, 0, ERROR_TIMEOUT, 3}};
            DocumentRun run = RunDocument(m, port.name, L"Cutter", job, 65536);
            ASSERT_TRUE(run.started);
            EXPECT_TRUE(run.allWritesOk);
            EXPECT_EQ(fakePort.taken, ReadFixture("expected/figures.out"));
        }
    }
}

TEST_F(JobsTest, ProfileLimitGivesUpTheTranslatedOutputOfAStalledPort) {
    // A port that is not USB and takes nothing gives the page up once the
    // profile's limit has passed, not the default of ninety seconds, and
    // only once for the page.
    ASSERT_TRUE(WriteProfileStringW(L"Windows", L"TransmissionRetryTimeout", L"1"));
    const MONITOR& m = Initialize();
    fakePort.otherWrites = {TRUE, 0, 0};
    const std::string job = ReadFixture("jobs/figures.job");
    DWORD start = GetTickCount();
    DocumentRun run = RunDocument(m, L"COM1:", L"Cutter", job, 65536);
    DWORD elapsed = GetTickCount() - start;
    WriteProfileStringW(L"Windows", L"TransmissionRetryTimeout", nullptr);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.allWritesOk);
    EXPECT_EQ(run.written, run.lengths);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(fakePort.taken, "");
    EXPECT_GE(elapsed, 1000u);
    EXPECT_LT(elapsed, 10000u);
}

}  // namespace
