// Pass-through writes by port kind, with the wait rule on the virtual clock,
// and FlushOutput.
#include "monitor/flush_output.h"
#include "tests/monitor/monitor_fixture.h"
#include "tests/monitor/scripted_translation.h"

namespace {

// Status bytes for the scripted status query. A port held at kOffline fails a write with
// ERROR_NOT_READY after 15 s, one held at kBusyStatus with ERROR_TIMEOUT after 90 s, and kReady
// lets the write go on.
constexpr uint8_t kReady = 0x80;
constexpr uint8_t kOffline = 0x00;
constexpr uint8_t kBusyStatus = 0xC0;

class PortWritingTest : public MonitorTest {
  protected:
    void SetUp() override {
        MonitorTest::SetUp();
        ResetScriptedTranslation();
    }
    HANDLE OpenEcp() {
        ProbesReportEcp();
        HANDLE h = Open(u"LPT1:");
        EXPECT_TRUE(Start(h));
        EXPECT_EQ(static_cast<PortEntry*>(h)->jobs->flags, kJobEcpPolling);
        fakePort.calls.clear();
        return h;
    }
    HANDLE OpenKind(const WideChar* name) {
        HANDLE h = Open(name);
        EXPECT_TRUE(Start(h));
        fakePort.calls.clear();
        return h;
    }
    // A port of the kind its name gives; "LPT1:" reports hardware ECP.
    HANDLE OpenAnyKind(const WideChar* name) {
        return std::u16string(name) == u"LPT1:" ? OpenEcp() : OpenKind(name);
    }
    // The sleeps since `from` of them had been asked for.
    static std::vector<uint32_t> SleepsSince(size_t from) {
        std::vector<uint32_t> all = Sleeps();
        return std::vector<uint32_t>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    }
    // The ticks between consecutive calls of one kind.
    std::vector<uint32_t> Gaps(FakeCallKind kind) {
        std::vector<uint32_t> gaps;
        auto calls = FakeCallsOf(kind);
        for (size_t i = 1; i < calls.size(); ++i) gaps.push_back(calls[i].tick - calls[i - 1].tick);
        return gaps;
    }
    int32_t Flush(const std::string& bytes) {
        return FlushOutput(reinterpret_cast<const uint8_t*>(bytes.data()),
                           static_cast<int32_t>(bytes.size()));
    }
};

}  // namespace

// The offline limit of 15 s is separate from the 90 s retry limit. Polls at both ends of the wait
// count, so 15000 / 200 gives 75 gaps and 76 queries, and no byte may be offered meanwhile.
TEST_F(PortWritingTest, AnOfflinePlotterIsPolledEvery200msUntilTheNotSelectedLimit) {
    HANDLE h = OpenEcp();
    fakePort.otherStatus = {TRUE, kOffline};
    uint32_t start = TickCount();
    SetLastErrorCode(0);
    EXPECT_EQ(Write(h, "IN;"), -1);
    EXPECT_EQ(GetLastErrorCode(), ERROR_NOT_READY);
    EXPECT_EQ(TickCount() - start, 15000u);
    EXPECT_EQ(FakeCallsOf(FakeCallKind::GetPrinterData).size(), 76u);  // at 0, 200, ... 15000
    for (uint32_t gap : Gaps(FakeCallKind::GetPrinterData)) EXPECT_EQ(gap, 200u);
    EXPECT_TRUE(FakeCallsOf(FakeCallKind::WritePort).empty());
    // A start tick left behind by the failed write would be charged to the next wait.
    EXPECT_EQ(static_cast<PortEntry*>(h)->jobs->waitStart, 0u);
}

TEST_F(PortWritingTest, ABusyPlotterTimesOutAfterTheRetryLimit) {
    HANDLE h = OpenEcp();
    fakePort.otherStatus = {TRUE, kBusyStatus};
    uint32_t start = TickCount();
    EXPECT_EQ(Write(h, "IN;"), -1);
    EXPECT_EQ(GetLastErrorCode(), ERROR_TIMEOUT);
    // No TransmissionRetryTimeout is set here, so the default limit of 90 s applies.
    EXPECT_EQ(TickCount() - start, 90000u);
}

TEST_F(PortWritingTest, AFailedStatusQueryWritesAtOnce) {
    HANDLE h = OpenEcp();
    // The status byte says offline on purpose: if the FALSE result were ignored, the write would
    // wait 15 s instead of going out on the same tick.
    fakePort.otherStatus = {FALSE, kOffline};
    uint32_t start = TickCount();
    EXPECT_EQ(Write(h, "IN;"), 3);
    EXPECT_EQ(TickCount(), start);
    EXPECT_EQ(FakeCallSummary(), "Data Write");
}

TEST_F(PortWritingTest, APolledPortThatComesOnlineIsWritten) {
    HANDLE h = OpenEcp();
    // The third number repeats a step: three offline and two busy answers each cost one 200 ms
    // sleep, making five, and the sixth poll falls through to otherStatus, which is ready.
    fakePort.statusSteps = {{TRUE, kOffline, 3}, {TRUE, kBusyStatus, 2}};
    fakePort.otherStatus = {TRUE, kReady};
    EXPECT_EQ(Write(h, "IN;"), 3);
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>(5, 200));
    EXPECT_EQ(fakePort.taken, "IN;");
}

TEST_F(PortWritingTest, AWriteTakenInThreePartsPollsBeforeEachPart) {
    HANDLE h = OpenEcp();
    fakePort.writeSteps = {{FALSE, 2, ERROR_TIMEOUT}, {FALSE, 3, ERROR_TIMEOUT}};
    state.job.document.writeCount = 1;  // not the first write: "c1" is data
    EXPECT_EQ(Write(h, "c1ABCDEFGH"), 10);
    EXPECT_EQ(FakeCallSummary(), "Data Write Data Write Data Write");
    auto writes = FakeCallsOf(FakeCallKind::WritePort);
    EXPECT_EQ(writes[0].bytes, "c1ABCDEFGH");
    EXPECT_EQ(writes[1].bytes, "ABCDEFGH");
    EXPECT_EQ(writes[2].bytes, "DEFGH");
    EXPECT_EQ(fakePort.taken, "c1ABCDEFGH");
}

TEST_F(PortWritingTest, TheHeaderCountsAsWrittenOnEveryKind) {
    SimulateController(true, true, 2);
    SetRegistryString(u"Software\\Wow6432Node\\Halvorne\\Varnelle", u"EXENAME", u"C:\\v.exe");
    HANDLE h = OpenKind(u"COM1:");
    // Two header bytes and 98 of data make 100. The write must report all 100 although the port
    // gets 98, because a smaller count would make the spooler offer the tail again.
    std::string job = "c1" + std::string(98, 'x');
    EXPECT_EQ(Write(h, job), 100);
    EXPECT_EQ(fakePort.taken, std::string(98, 'x'));
}

TEST_F(PortWritingTest, AStallRestartsItsLimitAfterProgress) {
    HANDLE h = OpenEcp();
    // 60 s taking nothing, then 1 byte, then nothing for good.
    fakePort.writeSteps = {{FALSE, 0, ERROR_TIMEOUT, 300}, {FALSE, 1, ERROR_TIMEOUT, 1}};
    // Once the scripted steps run out, this answer serves each further call. The 300 empty calls
    // take 300 * 200 ms = 60 s, short of the 90 s limit; if the single byte did not restart the
    // limit, the write would fail 30 s later.
    fakePort.otherWrites = {FALSE, 0, ERROR_TIMEOUT};
    uint32_t start = TickCount();
    EXPECT_EQ(Write(h, "AB"), -1);
    EXPECT_EQ(GetLastErrorCode(), ERROR_TIMEOUT);
    EXPECT_EQ(fakePort.taken, "A");
    // 60 s of the first stall, then the full 90 s of the second.
    EXPECT_EQ(TickCount() - start, 60000u + 90000u);
}

TEST_F(PortWritingTest, WithOutputStoppedNothingIsSentButAllCountsAsWritten) {
    for (const WideChar* name : {u"COM1:", u"USB001"}) {
        ResetFakePort();
        HANDLE h = OpenKind(name);
        state.job.document.writeCount = 1;
        state.job.outputState = 0;
        EXPECT_EQ(Write(h, std::string(500, 'z')), 500);
        EXPECT_TRUE(fakePort.calls.empty());
        EXPECT_EQ(Flush("abc"), 1);
        EXPECT_TRUE(fakePort.calls.empty());
        ClosePort(h);
    }
    // A polled port still polls first, and the poll can still fail.
    HANDLE h = OpenEcp();
    state.job.document.writeCount = 1;
    state.job.outputState = 0;
    EXPECT_EQ(Write(h, std::string(500, 'z')), 500);
    EXPECT_EQ(FakeCallSummary(), "Data");
    fakePort.otherStatus = {TRUE, kOffline};
    EXPECT_EQ(Write(h, std::string(500, 'z')), -1);
    EXPECT_EQ(GetLastErrorCode(), ERROR_NOT_READY);
}

TEST_F(PortWritingTest, OtherPortsMakeOneAttemptAndLeaveTheRestToTheSpooler) {
    HANDLE h = OpenKind(u"COM1:");
    // The first call succeeds with 2 of 5 bytes, and the write returns 2 without a second attempt,
    // so the test offers "CDE" again itself, as the spooler would.
    fakePort.writeSteps = {{TRUE, 2, 0}, {FALSE, 1, ERROR_GEN_FAILURE}};
    EXPECT_EQ(Write(h, "ABCDE"), 2);
    // The 99 shows that WritePort stores the count even when it fails: the one byte taken must be
    // reported, or it would be sent twice.
    DWORD written = 99;
    BYTE data[] = {'C', 'D', 'E'};
    EXPECT_FALSE(WritePort(h, data, 3, &written));
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(GetLastErrorCode(), ERROR_GEN_FAILURE);
    EXPECT_EQ(FakeCallsOf(FakeCallKind::WritePort).size(), 2u);
}

TEST_F(PortWritingTest, UsbContinuesPartialWritesAndRetriesStalls) {
    HANDLE h = OpenKind(u"USB001");
    // The first call fails yet takes "A", which is progress and costs no sleep. Three empty calls
    // then cost 200 ms each, and the next call takes "BC".
    fakePort.writeSteps = {{FALSE, 1, ERROR_GEN_FAILURE}, {FALSE, 0, ERROR_TIMEOUT, 3}};
    EXPECT_EQ(Write(h, "ABC"), 3);
    EXPECT_EQ(fakePort.taken, "ABC");
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>(3, 200));
}

TEST_F(PortWritingTest, AFailedCallThatTookTheLastBytesEndsTheWrite) {
    // A port that fails every later call, zero-length ones included, must not
    // be asked again once it has taken every byte.
    for (const WideChar* name : {u"USB001", u"LPT1:"}) {
        ResetFakePort();
        HANDLE h = std::u16string(name) == u"USB001" ? OpenKind(name) : OpenEcp();
        // 2 + 1 bytes complete "ABC", so the write has to look at the count before the error. A
        // third call would meet otherWrites and turn a finished write into a stall.
        fakePort.writeSteps = {{FALSE, 2, ERROR_GEN_FAILURE}, {FALSE, 1, ERROR_GEN_FAILURE}};
        fakePort.otherWrites = {FALSE, 0, ERROR_GEN_FAILURE};
        SetLastErrorCode(0);
        EXPECT_EQ(Write(h, "ABC"), 3);
        EXPECT_EQ(fakePort.taken, "ABC");
        EXPECT_EQ(FakeCallsOf(FakeCallKind::WritePort).size(), 2u);
        EXPECT_TRUE(Sleeps().empty());
        ClosePort(h);
    }
}

TEST_F(PortWritingTest, UsbCancelAndCrcFailAtOnce) {
    for (DWORD error : {ERROR_CANCELLED, ERROR_CRC}) {
        ResetFakePort();
        HANDLE h = OpenKind(u"USB001");
        fakePort.writeSteps = {{FALSE, 1, error}};
        DWORD written = 0;
        BYTE data[] = {'A', 'B'};
        state.job.document.writeCount = 1;
        EXPECT_FALSE(WritePort(h, data, 2, &written));
        EXPECT_EQ(GetLastErrorCode(), error);
        EXPECT_EQ(FakeCallsOf(FakeCallKind::WritePort).size(), 1u);
        ClosePort(h);
    }
}

// The spooler's bytes on USB: what follows a call is left to the spooler,
// unlike a flush of the library's own (the tests of AUsbFlush... below).
TEST_F(PortWritingTest, AUsbWriteLeavesWhatFollowsACallToTheSpooler) {
    struct Case {
        const char* what;
        std::vector<FakeWriteStep> steps;
        uint32_t limitMs;
        int64_t written;  // -1: the write fails
        DWORD error;      // when it fails
        size_t calls;
    };
    const Case cases[] = {
        {"a success with part returns the part", {{TRUE, 2, 0}}, 0, 2, 0, 1},
        {"taken whole but timed out: no pause", {{FALSE, -1, ERROR_TIMEOUT}}, 0, 5, 0, 1},
        {"a cancel fails this write only",
         {{FALSE, 0, ERROR_CANCELLED}},
         0,
         -1,
         ERROR_CANCELLED,
         1},
        {"a passed limit fails and is forgotten",
         {{FALSE, 0, ERROR_GEN_FAILURE, 10}},
         600,
         -1,
         ERROR_TIMEOUT,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetFakePort();
        HANDLE h = OpenKind(u"USB001");
        JobEntry* job = static_cast<PortEntry*>(h)->jobs;
        job->retryTimeoutMs = c.limitMs;
        fakePort.writeSteps = c.steps;
        state.job.document.writeCount = 1;
        const size_t sleepsBefore = Sleeps().size();
        SetLastErrorCode(0);
        EXPECT_EQ(Write(h, "ABCDE"), c.written);
        if (c.written < 0) {
            EXPECT_EQ(GetLastErrorCode(), c.error);
        }
        EXPECT_EQ(FakeCallsOf(FakeCallKind::WritePort).size(), c.calls);
        EXPECT_EQ(SleepsSince(sleepsBefore), std::vector<uint32_t>(c.calls - 1, 200));
        EXPECT_EQ(state.job.document.outputAborted, 0);
        EXPECT_EQ(job->waitStart, 0u);
        ClosePort(h);
    }
}

TEST_F(PortWritingTest, AUsbFlushCancelledStopsEveryLaterFlushOfTheDocument) {
    HANDLE h = OpenKind(u"USB001");
    fakePort.writeSteps = {{FALSE, 0, ERROR_CANCELLED}};
    EXPECT_EQ(Flush("abc"), 0);
    EXPECT_EQ(state.job.document.outputAborted, 1);
    EXPECT_EQ(Flush("def"), 0);
    EXPECT_EQ(FakeCallsOf(FakeCallKind::WritePort).size(), 1u);
    // Untranslated writes do not look at it, and the next document clears it.
    EXPECT_EQ(Write(h, "IN;"), 3);
    EXPECT_TRUE(EndDocPort(h));
    ASSERT_TRUE(Start(h));
    EXPECT_EQ(Flush("ghi"), 1);
}

TEST_F(PortWritingTest, AUsbFlushTakenWholeButFailedSucceeds) {
    HANDLE h = OpenKind(u"USB001");
    (void)h;
    // A count of -1 takes everything offered. Both flushes therefore succeed in spite of FALSE,
    // but ERROR_TIMEOUT adds one pause of 10 s before the flush returns.
    fakePort.writeSteps = {{FALSE, -1, ERROR_TIMEOUT}, {FALSE, -1, ERROR_GEN_FAILURE}};
    EXPECT_EQ(Flush("abc"), 1);
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{10000});
    EXPECT_EQ(Flush("def"), 1);
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{10000});  // no pause for other errors
    EXPECT_EQ(fakePort.taken, "abcdef");
    // An empty flush succeeds without calling the port, so the count stays at the two earlier
    // writes.
    EXPECT_EQ(Flush(""), 1);
    EXPECT_EQ(FakeCallsOf(FakeCallKind::WritePort).size(), 2u);
}

TEST_F(PortWritingTest, AUsbFlushContinuesPartsAndHonoursANonzeroLimit) {
    HANDLE h = OpenKind(u"USB001");
    fakePort.writeSteps = {{FALSE, 1, ERROR_GEN_FAILURE}, {FALSE, 0, ERROR_GEN_FAILURE, 2}};
    EXPECT_EQ(Flush("abc"), 1);
    EXPECT_EQ(fakePort.taken, "abc");
    // The limit is set directly on the job because a USB port does not take one from the profile.
    // With it in place the same empty calls that were retried above end in ERROR_TIMEOUT.
    static_cast<PortEntry*>(h)->jobs->retryTimeoutMs = 1000;
    fakePort.otherWrites = {FALSE, 0, ERROR_GEN_FAILURE};
    SetLastErrorCode(0);
    EXPECT_EQ(Flush("x"), 0);
    EXPECT_EQ(GetLastErrorCode(), ERROR_TIMEOUT);
}

TEST_F(PortWritingTest, AUsbFlushThatSucceedsWithPartSendsTheRest) {
    HANDLE h = OpenKind(u"USB001");
    (void)h;
    // TRUE with a short count does not mean the buffer is done: 2 of 6 bytes go, then 1 of 4, and
    // a third call sends "def".
    fakePort.writeSteps = {{TRUE, 2, 0}, {TRUE, 1, 0}};
    EXPECT_EQ(Flush("abcdef"), 1);
    EXPECT_EQ(fakePort.taken, "abcdef");
    auto writes = FakeCallsOf(FakeCallKind::WritePort);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1].bytes, "cdef");
    EXPECT_EQ(writes[2].bytes, "def");
}

TEST_F(PortWritingTest, AFlushOnOtherPortsSendsTheRestWhileCallsTakeBytes) {
    HANDLE h = OpenKind(u"COM1:");
    (void)h;
    // Unlike a pass-through write on this port, a flush returns just 1 or 0 and cannot hand a
    // remainder back to its caller, so it has to keep calling until the buffer is gone.
    fakePort.writeSteps = {{TRUE, 2, 0}, {FALSE, 1, ERROR_GEN_FAILURE}};
    EXPECT_EQ(Flush("abcdef"), 1);
    EXPECT_EQ(fakePort.taken, "abcdef");
    auto writes = FakeCallsOf(FakeCallKind::WritePort);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1].bytes, "cdef");
    EXPECT_EQ(writes[2].bytes, "def");
}

TEST_F(PortWritingTest, AFlushCallThatTakesNothingIsAStallOnEveryPortKind) {
    // Whether the port monitor calls it a success or a failure, a call that
    // took nothing of a nonempty buffer neither ends the flush nor loses the
    // buffer: it is tried again every 200 ms until the port takes the bytes.
    for (const WideChar* name : {u"COM1:", u"LPT1:", u"USB001"}) {
        for (BOOL result : {TRUE, FALSE}) {
            SCOPED_TRACE(ToUtf8(name) + (result ? " success" : " failure"));
            ResetFakePort();
            HANDLE h = OpenAnyKind(name);
            // One call takes "x", three take nothing and the fifth takes "yz", so five writes go
            // with three sleeps. The result flag varies between the turns and must make no
            // difference.
            fakePort.writeSteps = {{TRUE, 1, 0}, {result, 0, ERROR_GEN_FAILURE, 3}};
            const size_t sleeps = Sleeps().size();
            EXPECT_EQ(Flush("xyz"), 1);
            EXPECT_EQ(fakePort.taken, "xyz");
            EXPECT_EQ(SleepsSince(sleeps), std::vector<uint32_t>(3, 200));
            auto writes = FakeCallsOf(FakeCallKind::WritePort);
            ASSERT_EQ(writes.size(), 5u);
            EXPECT_EQ(writes[4].bytes, "yz");
            EXPECT_EQ(static_cast<PortEntry*>(h)->jobs->waitStart, 0u);
            ClosePort(h);
        }
    }
}

// One row pairs a port and a profile entry with the limit they must give: 30 seconds become 30000
// ms, and a missing entry gives 90000. The seconds are signed so that -1 can stand for missing.
struct StallLimitCase {
    const WideChar* port;
    int64_t profileSeconds;  // TransmissionRetryTimeout; -1: not in the profile
    uint32_t limitMs;
};

TEST_F(PortWritingTest, AStalledFlushFailsOnlyWhenTheRetryLimitPasses) {
    // Every port that is not USB takes its limit from the profile, the polled
    // parallel port and every other kind alike.
    const StallLimitCase cases[] = {
        {u"COM1:", -1, 90000}, {u"COM1:", 30, 30000}, {u"FILE:", 1, 1000},
        {u"LPT1:", -1, 90000}, {u"LPT1:", 30, 30000},
    };
    for (const StallLimitCase& c : cases) {
        SCOPED_TRACE(ToUtf8(c.port) + " " + std::to_string(c.profileSeconds));
        ResetPlatform();
        UseVirtualClock();
        AddPrinter(kPrinter, u"Halvorne RZ41", u"Cutter on desk");
        ResetFakePort();
        if (c.profileSeconds >= 0) {
            SetProfileInt(u"Windows", u"TransmissionRetryTimeout",
                          static_cast<uint32_t>(c.profileSeconds));
        }
        HANDLE h = OpenAnyKind(c.port);
        fakePort.otherWrites = {TRUE, 0, 0};
        const uint32_t start = TickCount();
        SetLastErrorCode(0);
        EXPECT_EQ(Flush("abc"), 0);
        EXPECT_EQ(GetLastErrorCode(), ERROR_TIMEOUT);
        EXPECT_EQ(TickCount() - start, c.limitMs);
        EXPECT_EQ(Sleeps(), std::vector<uint32_t>(c.limitMs / 200, 200));
        EXPECT_EQ(fakePort.taken, "");
        ClosePort(h);
    }
}

TEST_F(PortWritingTest, AStalledFlushWithoutALimitWaitsForThePort) {
    // 0 in the profile means no limit; USB ports have none.
    SetProfileInt(u"Windows", u"TransmissionRetryTimeout", 0);
    for (const WideChar* name : {u"COM1:", u"USB001"}) {
        SCOPED_TRACE(ToUtf8(name));
        ResetFakePort();
        HANDLE h = OpenKind(name);
        // 1000 empty calls of 200 ms last more than twice the 90 s default, so a default applied
        // by mistake would fail the flush.
        fakePort.writeSteps = {{FALSE, 0, ERROR_GEN_FAILURE, 1000}};  // 200 s
        const uint32_t start = TickCount();
        EXPECT_EQ(Flush("abc"), 1);
        EXPECT_EQ(fakePort.taken, "abc");
        EXPECT_EQ(TickCount() - start, 200000u);
        ClosePort(h);
    }
}

TEST_F(PortWritingTest, AFlushStallRestartsItsLimitAfterProgress) {
    HANDLE h = OpenKind(u"COM1:");
    (void)h;
    // 60 s taking nothing, then 1 byte, then nothing for good.
    fakePort.writeSteps = {{TRUE, 0, 0, 300}, {TRUE, 1, 0}};
    fakePort.otherWrites = {TRUE, 0, 0};
    const uint32_t start = TickCount();
    // The flush reports failure as a whole although "A" has already gone out.
    EXPECT_EQ(Flush("AB"), 0);
    EXPECT_EQ(fakePort.taken, "A");
    EXPECT_EQ(TickCount() - start, 60000u + 90000u);
}

TEST_F(PortWritingTest, OnceTheLimitHasPassedAFlushTheStalledPortTakesNothingOfFailsAtOnce) {
    // The rest of a page whose flush timed out must not wait the whole limit
    // again at every flush: until the port takes bytes, one call decides.
    for (const WideChar* name : {u"COM1:", u"LPT1:"}) {
        SCOPED_TRACE(ToUtf8(name));
        ResetFakePort();
        HANDLE h = OpenAnyKind(name);
        fakePort.otherWrites = {TRUE, 0, 0};
        EXPECT_EQ(Flush("abc"), 0);
        uint32_t start = TickCount();
        EXPECT_EQ(Flush("def"), 0);
        EXPECT_EQ(Flush("ghi"), 0);
        EXPECT_EQ(TickCount(), start);
        // The first flush makes 90000 / 200 + 1 = 451 calls. The two after it make one call each
        // and do not sleep, so the clock stands still.
        EXPECT_EQ(FakeCallsOf(FakeCallKind::WritePort).size(), 451u + 2u);  // at 0, ... 90 s

        // Progress ends the stall: the next one has the whole limit again.
        fakePort.writeSteps = {{TRUE, -1, 0}};
        EXPECT_EQ(Flush("jkl"), 1);
        start = TickCount();
        EXPECT_EQ(Flush("mno"), 0);
        EXPECT_EQ(TickCount() - start, 90000u);

        // So does the end of a page.
        EndFlushStall();
        start = TickCount();
        EXPECT_EQ(Flush("pqr"), 0);
        EXPECT_EQ(TickCount() - start, 90000u);
        EXPECT_EQ(fakePort.taken, "jkl");
        ClosePort(h);
    }
}

TEST_F(PortWritingTest, ACancelOrCrcErrorEndsAFlushOnOtherPortsAtOnce) {
    // Retrying a job cancelled at the port cannot help; only USB ports give
    // the rest of the document up for it.
    for (const WideChar* name : {u"COM1:", u"LPT1:"}) {
        for (DWORD error : {ERROR_CANCELLED, ERROR_CRC}) {
            SCOPED_TRACE(ToUtf8(name) + " " + std::to_string(error));
            ResetFakePort();
            HANDLE h = OpenAnyKind(name);
            fakePort.writeSteps = {{FALSE, 0, error}};
            const size_t sleeps = Sleeps().size();
            EXPECT_EQ(Flush("abc"), 0);
            EXPECT_EQ(GetLastErrorCode(), error);
            EXPECT_TRUE(SleepsSince(sleeps).empty());
            EXPECT_EQ(state.job.document.outputAborted, 0);
            EXPECT_EQ(Flush("def"), 1);
            EXPECT_EQ(fakePort.taken, "def");
            ClosePort(h);
        }
    }
}

// No port is opened here, so there is no job to send to, and the flush must fail without a call.
TEST_F(PortWritingTest, AFlushWithNoDocumentFails) {
    EXPECT_EQ(Flush("abc"), 0);
    EXPECT_TRUE(fakePort.calls.empty());
}
