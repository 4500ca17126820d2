// StartDocPort and EndDocPort: checks, port kinds, time limits, job list.
#include "tests/monitor/monitor_fixture.h"

using JobStartEndTest = MonitorTest;

// The refusals here are told apart by error code, and the last two lines show how far the call
// got: no printer was opened, and the port monitor saw only the OpenPort made by the fixture's
// Open.
TEST_F(JobStartEndTest, ChecksComeInTheirOrder) {
    HANDLE h = Open(u"COM1:");
    BYTE info[4] = {};
    // Clearing the code first means the value read after the call was set by that call and is not
    // left from setup.
    SetLastErrorCode(0);
    EXPECT_FALSE(StartDocPort(h, const_cast<WideChar*>(kPrinter), 1, 1, nullptr));
    EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
    WideChar empty[1] = {0};
    EXPECT_FALSE(StartDocPort(h, empty, 1, 1, info));
    EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(StartDocPort(h, nullptr, 1, 1, info));
    EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
    // Level 2 is refused before the printer is opened.
    EXPECT_FALSE(StartDocPort(h, const_cast<WideChar*>(kPrinter), 1, 2, info));
    EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_LEVEL);
    EXPECT_TRUE(PrinterCalls().empty());
    EXPECT_EQ(FakeCallSummary(), "OpenPort");
}

// The limit is one document for the whole library, not one per port, because state.job is a single
// block that every port shares. A second document started on the same port or on another would
// overwrite the first one's state.
TEST_F(JobStartEndTest, ASecondDocumentIsBusyOnThisPortAndOnAnyOther) {
    HANDLE lpt = Open(u"COM1:");
    HANDLE usb = Open(u"USB001");
    ASSERT_TRUE(Start(lpt, 1));
    SetLastErrorCode(0);
    EXPECT_FALSE(Start(lpt, 2));
    EXPECT_EQ(GetLastErrorCode(), ERROR_BUSY);
    SetLastErrorCode(0);
    EXPECT_FALSE(Start(usb, 3));
    EXPECT_EQ(GetLastErrorCode(), ERROR_BUSY);
    // The first document goes on.
    EXPECT_EQ(Write(lpt, "IN;"), 3);
    // The refused starts must leave the running job alone. "IN;" carries no translation header, so
    // it arrives unchanged.
    EXPECT_EQ(fakePort.taken, "IN;");
    EXPECT_TRUE(EndDocPort(lpt));
    // The USB start that was refused above succeeds as soon as EndDocPort has released the shared
    // job.
    EXPECT_TRUE(Start(usb, 3));
}

// Both names are read anew at each start, so changing the printer between documents shows in the
// next one. Failing to read them does not stop the job; it only leaves them empty.
TEST_F(JobStartEndTest, ThePrintersNamesAreReadCutAt259OrEmptyWhenUnreadable) {
    HANDLE h = Open(u"COM1:");
    ASSERT_TRUE(Start(h));
    EXPECT_EQ(WideString(state.job.driverName), u"Halvorne RZ41");
    EXPECT_EQ(WideString(state.job.printerName), u"Cutter on desk");
    EXPECT_TRUE(EndDocPort(h));

    WideString longName(300, u'n');
    // The printer name is 301 characters long and ends in "p". Cut at 259 it loses that letter, so
    // both fields hold the same run of "n".
    AddPrinter(kPrinter, longName, longName + u"p");
    ASSERT_TRUE(Start(h));
    EXPECT_EQ(WideString(state.job.driverName), WideString(259, u'n'));
    EXPECT_EQ(WideString(state.job.printerName), WideString(259, u'n'));
    EXPECT_TRUE(EndDocPort(h));

    // The last argument makes the names unreadable while the printer itself can still be opened,
    // so Start succeeds.
    AddPrinter(kPrinter, u"Halvorne RZ41", u"Cutter", false);
    ASSERT_TRUE(Start(h));
    EXPECT_EQ(WideString(state.job.driverName), u"");
    EXPECT_EQ(WideString(state.job.printerName), u"");
}

// The printer is opened before the port monitor is asked to start, so this failure leaves no
// StartDoc call behind. The platform's error code is handed on as it is.
TEST_F(JobStartEndTest, APrinterThatCannotBeOpenedLeavesNoJob) {
    HANDLE h = Open(u"COM1:");
    BYTE info[4] = {};
    SetLastErrorCode(0);
    EXPECT_FALSE(StartDocPort(h, const_cast<WideChar*>(u"Nobody"), 1, 1, info));
    EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PRINTER_NAME);
    // A port handle is the address of its list entry, which lets the tests look at the job list
    // and the busy flag directly.
    auto* port = static_cast<PortEntry*>(h);
    EXPECT_EQ(port->jobs, nullptr);
    EXPECT_EQ(port->flags & kPortBusy, 0u);
    EXPECT_EQ(FakeCallSummary(), "OpenPort");
}

// By the time the port monitor refuses, the printer is already open. The start has to undo that,
// take back the busy flag and the job entry, and still return the port monitor's own code, 1234
// here.
TEST_F(JobStartEndTest, AFailedStartAtThePortMonitorLeavesThePortFree) {
    HANDLE h = Open(u"COM1:");
    fakePort.startDocResult = FALSE;
    fakePort.startDocError = 1234;
    SetLastErrorCode(0);
    EXPECT_FALSE(Start(h));
    EXPECT_EQ(GetLastErrorCode(), 1234u);
    auto* port = static_cast<PortEntry*>(h);
    EXPECT_EQ(port->jobs, nullptr);
    EXPECT_EQ(port->flags & kPortBusy, 0u);
    EXPECT_EQ(OpenPrinterHandles(), 0);
    fakePort.startDocResult = TRUE;
    EXPECT_TRUE(Start(h, 9));
    // The fake records refused calls as well, so the successful start is the second one. It must
    // carry the new job's number, 9, and not the failed job's 7.
    auto starts = FakeCallsOf(FakeCallKind::StartDocPort);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].jobId, 9u);
    EXPECT_EQ(starts[1].level, 1u);
    EXPECT_EQ(starts[1].name, kPrinter);
}

// One port with the answers of both probes, followed by what the job entry should hold. caps and
// capsWord belong to the first probe, negotiate and writeMode to the second.
struct KindCase {
    const WideChar* port;
    BOOL caps;
    uint16_t capsWord;
    BOOL negotiate;
    uint16_t writeMode;
    uint32_t flags;
    uint32_t notSelectedMs;
    uint32_t retryMs;
};

// ECP polling needs four things at once: the upper-case LPT prefix, two successful probes, and bit
// 0x0100 in both returned words. The bit is tested, not the whole word: 0x01FF and 0x0110 pass,
// while 0x00FF and 0x0010 fail. Only these jobs get time limits. The USB flag depends on the
// prefix alone.
TEST_F(JobStartEndTest, PortKindsFromTheNameAndBothProbes) {
    const KindCase cases[] = {
        {u"LPT1:", TRUE, 0x0100, TRUE, 0x0100, kJobEcpPolling, 15000, 90000},
        {u"LPT1:", TRUE, 0x01FF, TRUE, 0x0110, kJobEcpPolling, 15000, 90000},
        {u"LPT1:", TRUE, 0x00FF, TRUE, 0x0100, 0, 0, 0},  // no hardware ECP
        {u"LPT1:", TRUE, 0x0100, TRUE, 0x0010, 0, 0, 0},  // negotiated another mode
        {u"LPT1:", FALSE, 0x0100, TRUE, 0x0100, 0, 0, 0},
        {u"LPT1:", TRUE, 0x0100, FALSE, 0x0100, 0, 0, 0},
        {u"lpt1:", TRUE, 0x0100, TRUE, 0x0100, 0, 0, 0},  // the prefix is upper case only
        {u"COM1:", TRUE, 0x0100, TRUE, 0x0100, 0, 0, 0},
        {u"USB001", TRUE, 0x0100, TRUE, 0x0100, kJobUsbPort, 0, 0},
        {u"usb001", FALSE, 0, FALSE, 0, 0, 0, 0},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(ToUtf8(c.port) + " caps " + std::to_string(c.capsWord) + " mode " +
                     std::to_string(c.writeMode));
        ResetFakePort();
        fakePort.capsResult = c.caps;
        fakePort.capsWord = c.capsWord;
        fakePort.negotiateResult = c.negotiate;
        fakePort.writeMode = c.writeMode;
        HANDLE h = Open(c.port);
        ASSERT_TRUE(Start(h));
        JobEntry* job = static_cast<PortEntry*>(h)->jobs;
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->flags, c.flags);
        EXPECT_EQ(job->notSelectedTimeoutMs, c.notSelectedMs);
        EXPECT_EQ(job->retryTimeoutMs, c.retryMs);
        // Closing in mid-document also ends the job. Without it the next case would be refused as
        // busy, and so would a second Open of LPT1:.
        EXPECT_TRUE(ClosePort(h));
    }
}

TEST_F(JobStartEndTest, TheProbesAskWhatTheParallelPortUnderstands) {
    ProbesReportEcp();
    HANDLE h = Open(u"LPT1:");
    ASSERT_TRUE(Start(h));
    auto probes = FakeCallsOf(FakeCallKind::GetPrinterData);
    ASSERT_EQ(probes.size(), 2u);
    EXPECT_EQ(probes[0].controlId, 0x160024u);
    EXPECT_EQ(probes[0].bytes, "");
    EXPECT_EQ(probes[1].controlId, 0x160018u);
    EXPECT_EQ(probes[1].bytes, std::string("\x00\x01\x00\x01", 4));
}

TEST_F(JobStartEndTest, TimeLimitsComeFromTheProfileAtEveryDocument) {
    ProbesReportEcp();
    HANDLE h = Open(u"LPT1:");
    SetProfileInt(u"Windows", u"TransmissionRetryTimeout", 30);
    ASSERT_TRUE(Start(h));
    EXPECT_EQ(static_cast<PortEntry*>(h)->jobs->retryTimeoutMs, 30000u);
    EXPECT_EQ(static_cast<PortEntry*>(h)->jobs->notSelectedTimeoutMs, 15000u);
    EXPECT_TRUE(EndDocPort(h));
    SetProfileInt(u"Windows", u"DeviceNotSelectedTimeout", 0);
    SetProfileInt(u"Windows", u"TransmissionRetryTimeout", 5000000);
    ASSERT_TRUE(Start(h));
    EXPECT_EQ(static_cast<PortEntry*>(h)->jobs->notSelectedTimeoutMs, 0u);
    EXPECT_EQ(static_cast<PortEntry*>(h)->jobs->retryTimeoutMs, 0xFFFFFFFFu);  // saturated
}

// The last page is reported through the printer handle opened at the start, so the report has to
// come before the handle is closed. The three printer calls are checked in that order.
TEST_F(JobStartEndTest, EndReportsTheLastPageAndFreesThePort) {
    HANDLE h = Open(u"COM1:");
    ASSERT_TRUE(Start(h, 42));
    EXPECT_TRUE(EndDocPort(h));
    auto* port = static_cast<PortEntry*>(h);
    EXPECT_EQ(port->jobs, nullptr);
    EXPECT_EQ(port->flags & kPortBusy, 0u);
    EXPECT_EQ(state.job.documentPort, nullptr);
    EXPECT_EQ(FakeCallSummary(), "OpenPort StartDoc EndDoc");
    ASSERT_EQ(PrinterCalls().size(), 3u);
    EXPECT_EQ(PrinterCalls()[0].kind, PrinterCallKind::Open);
    EXPECT_EQ(PrinterCalls()[1].kind, PrinterCallKind::LastPageEjected);
    EXPECT_EQ(PrinterCalls()[1].jobId, 42u);
    EXPECT_EQ(PrinterCalls()[1].printer, kPrinter);
    EXPECT_EQ(PrinterCalls()[2].kind, PrinterCallKind::Close);
    EXPECT_TRUE(Start(h, 43));  // the port takes the next document
}

TEST_F(JobStartEndTest, EndWithNoDocumentSucceedsAndTouchesNothing) {
    HANDLE h = Open(u"COM1:");
    state.job.document.translating = 1;
    EXPECT_TRUE(EndDocPort(h));
    EXPECT_EQ(FakeCallSummary(), "OpenPort");
    EXPECT_TRUE(PrinterCalls().empty());
    EXPECT_EQ(state.job.document.translating, 1);
}

// EndDocPort is optional in the port monitor's table, unlike the entries OpenPortEx insists on.
// Its absence skips only that call; the last page is still reported to the printer.
TEST_F(JobStartEndTest, APortMonitorWithoutEndDocPortIsNotAskedToEnd) {
    table.pfnEndDocPort = nullptr;
    HANDLE h = Open(u"COM1:");
    ASSERT_TRUE(Start(h, 5));
    EXPECT_TRUE(EndDocPort(h));
    EXPECT_EQ(FakeCallSummary(), "OpenPort StartDoc");
    EXPECT_EQ(PrinterCalls()[1].kind, PrinterCallKind::LastPageEjected);
}

TEST_F(JobStartEndTest, StartResetsTheJobLevelState) {
    HANDLE h = Open(u"COM1:");
    state.job.document.writeCount = 5;
    state.job.document.translating = 1;
    state.job.document.outputAborted = 1;
    state.job.document.launchRequested = 1;
    state.job.document.irFlag = 1;
    state.job.document.headerCode = 5;
    state.job.document.translationUsable = 1;
    state.job.outputState = 0;
    state.job.pageNumber = 7;
    ASSERT_TRUE(Start(h));
    EXPECT_EQ(state.job.currentPort, h);
    EXPECT_EQ(state.job.document.writeCount, 0);
    EXPECT_EQ(state.job.document.translating, 0);
    EXPECT_EQ(state.job.document.outputAborted, 0);
    EXPECT_EQ(state.job.document.launchRequested, 0);
    EXPECT_EQ(state.job.document.irFlag, 0);
    EXPECT_EQ(state.job.document.headerCode, 0);
    EXPECT_EQ(state.job.document.translationUsable, 0);
    // Set by the first write, not here.
    EXPECT_EQ(state.job.outputState, 0);
    EXPECT_EQ(state.job.pageNumber, 7);
}

TEST_F(JobStartEndTest, StartFailsCleanlyWhenMemoryIsShort) {
    HANDLE h = Open(u"COM1:");
    // With 0 the very first allocation fails, before the port monitor hears of the document.
    FailAllocationsAfter(0);
    EXPECT_FALSE(Start(h));
    ClearAllocationFailure();
    EXPECT_EQ(static_cast<PortEntry*>(h)->flags & kPortBusy, 0u);
    EXPECT_EQ(FakeCallSummary(), "OpenPort");
    // The retry shows that the failed attempt left neither the port nor the shared job marked as
    // busy.
    EXPECT_TRUE(Start(h));
}
