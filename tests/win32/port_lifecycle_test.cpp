// EndDocPort and ClosePort, also with a document still open, succeed and
// leave the port usable for the next document.
#include "tests/win32/dll_test_fixture.h"

namespace {

// Holds one job and one document record for the tests. Start and Write pass these through the
// monitor's function table, so a test spells out just the order of its calls. Both return the
// callee's BOOL unchecked, which leaves each test to choose between ASSERT and EXPECT.
class PortLifecycleTest : public DllTest {
  protected:
    void SetUp() override {
        DllTest::SetUp();
        DefinePrinter(L"Cutter", L"Generic Cutter");
        job_ = ReadFixture("jobs/figures.job");
        doc_.pDocName = const_cast<LPWSTR>(L"job");
    }
    BOOL Start(const MONITOR& m, HANDLE port) {
        return m.pfnStartDocPort(port, const_cast<LPWSTR>(L"Cutter"), 7, 1,
                                 reinterpret_cast<LPBYTE>(&doc_));
    }
    // The written count is dropped, so a short write would show up only when the port's output is
    // compared with the expected file.
    BOOL Write(const MONITOR& m, HANDLE port, const std::string& data) {
        DWORD written = 0;
        return m.pfnWritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(data.data())),
                              static_cast<DWORD>(data.size()), &written);
    }
    std::string job_;
    // Zeroed, so the output file and the datatype stay null and only the name is set.
    DOC_INFO_1W doc_ = {};
};

TEST_F(PortLifecycleTest, DocumentsFollowOneAnotherOnOnePort) {
    const MONITOR& m = Initialize();
    HANDLE port = nullptr;
    ASSERT_TRUE(m.pfnOpenPortEx(const_cast<LPWSTR>(L"COM1:"), const_cast<LPWSTR>(L"Cutter"), &port,
                                &portMonitor_));
    for (int document = 0; document < 3; ++document) {
        SCOPED_TRACE(document);
        // The expected file holds one document's output, so each pass must start with nothing
        // taken from the pass before.
        ResetFakePort();
        ASSERT_TRUE(Start(m, port));
        EXPECT_TRUE(Write(m, port, job_));
        EXPECT_TRUE(m.pfnEndDocPort(port));
        EXPECT_EQ(fakePort.taken, ReadFixture("expected/figures.out"));
        EXPECT_EQ(CallLines().back(), "EndDocPort");
    }
    EXPECT_TRUE(m.pfnClosePort(port));
}

TEST_F(PortLifecycleTest, ClosingWithADocumentOpenLeavesTheNextDocumentClean) {
    const MONITOR& m = Initialize();
    HANDLE port = nullptr;
    ASSERT_TRUE(m.pfnOpenPortEx(const_cast<LPWSTR>(L"COM1:"), const_cast<LPWSTR>(L"Cutter"), &port,
                                &portMonitor_));
    ASSERT_TRUE(Start(m, port));
    // Half the job, with no EndDocPort after it, leaves the document open when the port is closed.
    ASSERT_TRUE(Write(m, port, job_.substr(0, job_.size() / 2)));
    EXPECT_TRUE(m.pfnClosePort(port));
    EXPECT_EQ(OpenPortsLeft(), 0);

    // The same name opens again, and a document on it is neither refused as
    // busy nor mixed with what the closed one left behind.
    ResetFakePort();
    DocumentRun run = RunDocument(m, L"COM1:", L"Cutter", job_, 65536);
    EXPECT_TRUE(run.opened);
    EXPECT_TRUE(run.started);
    EXPECT_TRUE(run.ended);
    EXPECT_TRUE(run.closed);
    EXPECT_EQ(fakePort.taken, ReadFixture("expected/figures.out"));
}

TEST_F(PortLifecycleTest, EndDocPortWithoutADocumentSucceeds) {
    const MONITOR& m = Initialize();
    HANDLE port = nullptr;
    ASSERT_TRUE(m.pfnOpenPortEx(const_cast<LPWSTR>(L"USB001"), const_cast<LPWSTR>(L"Cutter"), &port,
                                &portMonitor_));
    // No StartDocPort has come before this call. The document that follows on the same handle must
    // still come out whole.
    EXPECT_TRUE(m.pfnEndDocPort(port));
    ResetFakePort();
    ASSERT_TRUE(Start(m, port));
    EXPECT_TRUE(Write(m, port, job_));
    EXPECT_TRUE(m.pfnEndDocPort(port));
    EXPECT_TRUE(m.pfnClosePort(port));
    EXPECT_EQ(fakePort.taken, ReadFixture("expected/figures.out"));
}

}  // namespace
