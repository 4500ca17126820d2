// The export, its settings, and the entry points that manage ports.
#include "tests/monitor/monitor_fixture.h"

using PortListTest = MonitorTest;

// A null path and an empty one are refused alike. The fixture has already made one successful
// call, so the error code is cleared before each attempt.
TEST_F(PortListTest, InitializeNeedsARegistryPath) {
    SetLastErrorCode(0);
    EXPECT_EQ(InitializePrintMonitor(nullptr), nullptr);
    EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
    WideChar empty[1] = {0};
    SetLastErrorCode(0);
    EXPECT_EQ(InitializePrintMonitor(empty), nullptr);
    EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
}

// The fixture stored no values, so the first three checks see the defaults. Each setting falls
// back on its own: a bad SortMode does not keep SamePoint from being read.
TEST_F(PortListTest, SettingsDefaultWhenAbsentOrNotDwords) {
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(state.settings.sortMode, 1);
    EXPECT_EQ(state.settings.samePoint, 1);
    EXPECT_EQ(state.settings.sameBlock, 6);

    // The value is text and not a DWORD, so it counts as absent and the default 1 stays, not 3.
    SetRegistryString(kRoot, u"SortMode", u"3");
    SetRegistryDword(kRoot, u"SamePoint", 4);
    // There is no range check. The setting is signed, so all bits set reads back as -1.
    SetRegistryDword(kRoot, u"SameBlock", 0xFFFFFFFFu);  // taken as stored
    ASSERT_NE(InitializePrintMonitor(const_cast<WideChar*>(kRoot)), nullptr);
    EXPECT_EQ(state.settings.sortMode, 1);
    EXPECT_EQ(state.settings.samePoint, 4);
    EXPECT_EQ(state.settings.sameBlock, -1);
}

// The null entries matter as much as the filled ones, since they tell the spooler what this
// library does not offer. OpenPort is null because ports are opened through OpenPortEx, which also
// receives the table of the port monitor underneath.
TEST_F(PortListTest, TheTableHoldsTheLibrarysEntriesInThePlatformsOrder) {
    ASSERT_NE(monitor, nullptr);
    // The size is that of the inner table alone, without the size field in front of it.
    EXPECT_EQ(monitor->dwMonitorSize, sizeof(MONITOR));
    const MONITOR& m = monitor->Monitor;
    EXPECT_EQ(m.pfnEnumPorts, nullptr);
    EXPECT_EQ(m.pfnOpenPort, nullptr);
    EXPECT_EQ(m.pfnOpenPortEx, &OpenPortEx);
    EXPECT_EQ(m.pfnStartDocPort, &StartDocPort);
    EXPECT_EQ(m.pfnWritePort, &WritePort);
    EXPECT_EQ(m.pfnReadPort, &ReadPort);
    EXPECT_EQ(m.pfnEndDocPort, &EndDocPort);
    EXPECT_EQ(m.pfnClosePort, &ClosePort);
    EXPECT_EQ(m.pfnAddPort, nullptr);
    EXPECT_EQ(m.pfnAddPortEx, nullptr);
    EXPECT_EQ(m.pfnConfigurePort, nullptr);
    EXPECT_EQ(m.pfnDeletePort, nullptr);
    EXPECT_EQ(m.pfnGetPrinterDataFromPort, &GetPrinterDataFromPort);
    EXPECT_EQ(m.pfnSetPortTimeOuts, nullptr);
    EXPECT_EQ(m.pfnXcvOpenPort, nullptr);
    EXPECT_EQ(m.pfnXcvDataPort, nullptr);
    EXPECT_EQ(m.pfnXcvClosePort, nullptr);
}

// Five entries are required, because the library forwards to them without an alternative. Refusing
// before an entry is made means there is nothing to undo: the list stays empty and the port
// monitor is not called.
TEST_F(PortListTest, APortMonitorLackingARequiredEntryIsRefusedBeforeTheListIsTouched) {
    HANDLE h = nullptr;
    EXPECT_FALSE(OpenPortEx(const_cast<WideChar*>(u"LPT1:"), nullptr, &h, nullptr));
    EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PRINT_MONITOR);
    // Each function takes one required entry out of a fresh, complete table, so a refusal can only
    // be due to that entry.
    void (*drops[])(MONITOR&) = {
        [](MONITOR& m) { m.pfnOpenPort = nullptr; },
        [](MONITOR& m) { m.pfnStartDocPort = nullptr; },
        [](MONITOR& m) { m.pfnWritePort = nullptr; },
        [](MONITOR& m) { m.pfnReadPort = nullptr; },
        [](MONITOR& m) { m.pfnClosePort = nullptr; },
    };
    for (auto drop : drops) {
        MONITOR lacking = FakePortTable();
        drop(lacking);
        SetLastErrorCode(0);
        EXPECT_FALSE(OpenPortEx(const_cast<WideChar*>(u"LPT1:"), nullptr, &h, &lacking));
        // 3007 is the number of ERROR_INVALID_PRINT_MONITOR, written out here to pin the value the
        // spooler sees.
        EXPECT_EQ(GetLastErrorCode(), 3007u);
    }
    EXPECT_EQ(state.ports.head, nullptr);
    EXPECT_TRUE(fakePort.calls.empty());
}

// Names are compared without regard to case, so one device cannot get two entries through
// different spellings. This differs from the port kind, which is taken from an upper-case prefix
// only.
TEST_F(PortListTest, AnOpenPortNameIsBusyInAnyCase) {
    HANDLE first = Open(u"LPT1:");
    ASSERT_NE(first, nullptr);
    HANDLE h = nullptr;
    for (const WideChar* name : {u"LPT1:", u"lpt1:"}) {
        SetLastErrorCode(0);
        EXPECT_FALSE(OpenPortEx(const_cast<WideChar*>(name), nullptr, &h, &table));
        EXPECT_EQ(GetLastErrorCode(), ERROR_BUSY);
    }
    // Both refusals came from the library's own list; the port monitor was asked just once.
    EXPECT_EQ(FakeCallSummary(), "OpenPort");
    HANDLE second = Open(u"LPT2:");
    EXPECT_NE(second, first);
    EXPECT_EQ(state.ports.head, second);  // newest first
}

// The entry goes into the list before the port monitor is asked, so a refusal has to take it out
// again. If it stayed, the second Open would fail as busy without reaching the port monitor. The
// port monitor's code, 5, is passed on.
TEST_F(PortListTest, APortTheMonitorRefusedCanBeOpenedAgain) {
    fakePort.openResult = FALSE;
    fakePort.openError = 5;
    HANDLE h = nullptr;
    EXPECT_FALSE(OpenPortEx(const_cast<WideChar*>(u"LPT1:"), nullptr, &h, &table));
    EXPECT_EQ(GetLastErrorCode(), 5u);
    EXPECT_EQ(state.ports.head, nullptr);
    fakePort.openResult = TRUE;
    EXPECT_NE(Open(u"LPT1:"), nullptr);
    EXPECT_EQ(FakeCallSummary(), "OpenPort OpenPort");
}

TEST_F(PortListTest, OpenFailsCleanlyWhenMemoryIsShort) {
    // With 0 the first allocation fails, with 1 the second. In the second round the memory already
    // obtained has to be given back, which the count after the loop checks.
    for (int64_t n = 0; n < 2; ++n) {
        FailAllocationsAfter(n);
        HANDLE h = nullptr;
        EXPECT_FALSE(OpenPortEx(const_cast<WideChar*>(u"LPT1:"), nullptr, &h, &table));
        EXPECT_EQ(state.ports.head, nullptr);
        ClearAllocationFailure();
    }
    EXPECT_EQ(LiveAllocationCount(), baseline);
    EXPECT_TRUE(fakePort.calls.empty());
}

// The language is looked up at each open, not once at initialization. No document is running here,
// so it takes effect at once.
TEST_F(PortListTest, OpenRecordsTheMessageLanguage) {
    SetJapaneseOverride(1);
    Open(u"LPT1:");
    EXPECT_EQ(state.settings.japaneseMessages, 1);
    SetJapaneseOverride(0);
    fakePort.openResult = FALSE;
    HANDLE h = nullptr;
    OpenPortEx(const_cast<WideChar*>(u"LPT2:"), nullptr, &h, &table);
    EXPECT_EQ(state.settings.japaneseMessages, 0);  // also when the open failed
}

TEST_F(PortListTest, OpenWithoutANameOrAPlaceForTheHandleIsRefused) {
    HANDLE h = nullptr;
    SetLastErrorCode(0);
    EXPECT_FALSE(OpenPortEx(nullptr, nullptr, &h, &table));
    EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
    SetLastErrorCode(0);
    // Without a place for the handle the caller could never close the port, so the open is refused
    // before an entry is made.
    EXPECT_FALSE(OpenPortEx(const_cast<WideChar*>(u"LPT1:"), nullptr, nullptr, &table));
    EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(fakePort.calls.empty());
    EXPECT_EQ(state.ports.head, nullptr);
}

TEST_F(PortListTest, BadHandlesAreRefused) {
    PortEntry forged{};
    // The entry is neither in the list nor properly signed. Nothing else in it is filled in, so a
    // call that went on to use its port monitor table would crash.
    forged.signature = 0x1234;
    BYTE buffer[4];
    DWORD n = 0;
    for (HANDLE h : {static_cast<HANDLE>(nullptr), static_cast<HANDLE>(&forged)}) {
        // All six entry points give the same code, so it has to be cleared before each call to
        // show that this call set it.
        SetLastErrorCode(0);
        EXPECT_FALSE(ClosePort(h));
        EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
        SetLastErrorCode(0);
        EXPECT_FALSE(ReadPort(h, buffer, 4, &n));
        EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
        SetLastErrorCode(0);
        EXPECT_FALSE(GetPrinterDataFromPort(h, 0x160004, nullptr, nullptr, 0, nullptr, 0, &n));
        EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
        SetLastErrorCode(0);
        EXPECT_FALSE(StartDocPort(h, const_cast<WideChar*>(kPrinter), 1, 1, buffer));
        EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
        SetLastErrorCode(0);
        EXPECT_FALSE(EndDocPort(h));
        EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
        SetLastErrorCode(0);
        EXPECT_FALSE(WritePort(h, buffer, 4, &n));
        EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_TRUE(fakePort.calls.empty());
}

TEST_F(PortListTest, ReadAndControlQueriesArePassedOnButQueriesByNameAreNot) {
    HANDLE h = Open(u"LPT1:");
    BYTE buffer[4];
    DWORD n = 9;
    EXPECT_TRUE(ReadPort(h, buffer, 4, &n));
    SetLastErrorCode(0);
    EXPECT_FALSE(
        GetPrinterDataFromPort(h, 0, const_cast<WideChar*>(u"Status"), nullptr, 0, nullptr, 0, &n));
    EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
    ProbesReportEcp();
    uint16_t caps = 0;
    EXPECT_TRUE(GetPrinterDataFromPort(h, 0x160024, nullptr, nullptr, 0,
                                       reinterpret_cast<LPWSTR>(&caps), 2, &n));
    EXPECT_EQ(caps, 0x0100);
    EXPECT_EQ(FakeCallSummary(), "OpenPort Read Data");

    MONITOR noQuery = FakePortTable();
    noQuery.pfnGetPrinterDataFromPort = nullptr;
    HANDLE other = nullptr;
    ASSERT_TRUE(OpenPortEx(const_cast<WideChar*>(u"COM1:"), nullptr, &other, &noQuery));
    EXPECT_FALSE(GetPrinterDataFromPort(other, 0x160024, nullptr, nullptr, 0,
                                        reinterpret_cast<LPWSTR>(&caps), 2, &n));
    EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
}

// Closing is not a normal end: the port monitor gets no EndDoc and the printer no last-page
// report, since the job was never finished. The printer handle is closed all the same. The summary
// also shows that the probe follows StartDoc.
TEST_F(PortListTest, ClosingWithADocumentInProgressFreesItWithoutAReport) {
    HANDLE h = Open(u"LPT1:");
    ASSERT_TRUE(Start(h, 11));
    EXPECT_TRUE(ClosePort(h));
    EXPECT_EQ(state.ports.head, nullptr);
    EXPECT_EQ(FakeCallSummary(), "OpenPort StartDoc Data ClosePort");  // "Data": the LPT probe
    ASSERT_EQ(PrinterCalls().size(), 2u);
    EXPECT_EQ(PrinterCalls()[0].kind, PrinterCallKind::Open);
    EXPECT_EQ(PrinterCalls()[1].kind, PrinterCallKind::Close);
    EXPECT_EQ(OpenPrinterHandles(), 0);

    // The next document, on another port, is not refused as busy.
    HANDLE next = Open(u"USB001");
    // The close must also release the shared job. If it still named the closed port, every later
    // start would be busy.
    EXPECT_TRUE(Start(next, 12));
}

// A handle is accepted only as an entry of the port list, compared by
// address: a copy of a live entry (signature, port monitor table and all) is
// refused, and so is the handle of a closed port, whose memory is not read.
TEST_F(PortListTest, HandlesThatAreNoEntryOfTheListAreRefused) {
    HANDLE kept = Open(u"LPT1:");
    HANDLE closed = Open(u"USB001");
    ASSERT_TRUE(ClosePort(closed));
    // The copy matches the live entry in all its contents and differs only in address, so a check
    // of the signature alone would accept it.
    PortEntry copy = *static_cast<PortEntry*>(kept);
    BYTE buffer[4] = {};
    DWORD n = 0;
    // No port is opened after the close, so the closed handle's address cannot belong to a new
    // entry. It may only be compared with the list, because reading through it would touch freed
    // memory.
    for (HANDLE h : {static_cast<HANDLE>(&copy), closed}) {
        SCOPED_TRACE(h == closed ? "closed port" : "copy of an entry");
        SetLastErrorCode(0);
        EXPECT_FALSE(StartDocPort(h, const_cast<WideChar*>(kPrinter), 1, 1, buffer));
        EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
        SetLastErrorCode(0);
        EXPECT_FALSE(WritePort(h, buffer, 4, &n));
        EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
        SetLastErrorCode(0);
        EXPECT_FALSE(EndDocPort(h));
        EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
        SetLastErrorCode(0);
        EXPECT_FALSE(ReadPort(h, buffer, 4, &n));
        EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
        SetLastErrorCode(0);
        EXPECT_FALSE(GetPrinterDataFromPort(h, 0x160004, nullptr, nullptr, 0,
                                            reinterpret_cast<LPWSTR>(buffer), 1, &n));
        EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
        SetLastErrorCode(0);
        EXPECT_FALSE(ClosePort(h));
        EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
    }
    // Twelve refused calls added nothing here: the port monitor saw only the two opens and the one
    // close.
    EXPECT_EQ(FakeCallSummary(), "OpenPort OpenPort ClosePort");
    EXPECT_EQ(state.ports.head, kept);
    EXPECT_TRUE(ClosePort(kept));  // the port itself is untouched
}

namespace {

// What the entry points answered for the new entry while the port monitor's
// OpenPort ran.
std::vector<std::string> answersWhileOpening;

// Stands in for the port monitor's OpenPort and calls back into the library from inside
// OpenPortEx, as another spooler thread might at that moment. It ends by forwarding to the fake's
// own OpenPort, so the outer open succeeds in the normal way.
BOOL WINAPI OpenPortLookingBack(LPWSTR name, PHANDLE handle) {
    // New entries go to the front of the list, so the head is the one whose open is still running.
    PortEntry* entry = state.ports.head;  // the entry being opened
    BYTE buffer[4] = {};
    DWORD n = 0;
    // The entry point has already run when this body starts, since its result is an argument, so
    // the error code read here is the one it set.
    auto answer = [](const char* what, BOOL result) {
        answersWhileOpening.push_back(std::string(what) + (result ? " accepted" : " refused ") +
                                      (result ? "" : std::to_string(GetLastErrorCode())));
    };
    answer("StartDocPort", StartDocPort(entry, const_cast<WideChar*>(kPrinter), 1, 1, buffer));
    answer("WritePort", WritePort(entry, buffer, 4, &n));
    answer("EndDocPort", EndDocPort(entry));
    answer("ReadPort", ReadPort(entry, buffer, 4, &n));
    // Accepting this close would free the entry while the outer OpenPortEx still has to fill it
    // in.
    answer("ClosePort", ClosePort(entry));
    HANDLE again = nullptr;
    // The table is complete, so the nested open can only be refused because the name is taken.
    MONITOR table = FakePortTable();
    answer("OpenPortEx", OpenPortEx(name, nullptr, &again, &table));
    return FakePortTable().pfnOpenPort(name, handle);
}

}  // namespace

// While the port monitor's OpenPort runs, the new entry is in the list, so
// that its name is busy, but it is no port yet: it has neither the port
// monitor's handle nor its table, and every entry point refuses it.
TEST_F(PortListTest, AnEntryIsNoPortUntilItsOpenReturns) {
    // The list is global and would keep the answers of an earlier run of this test in the same
    // process.
    answersWhileOpening.clear();
    MONITOR lookingBack = FakePortTable();
    lookingBack.pfnOpenPort = OpenPortLookingBack;
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPortEx(const_cast<WideChar*>(u"COM1:"), nullptr, &h, &lookingBack));
    // 87 is ERROR_INVALID_PARAMETER and 170 is ERROR_BUSY. The entry is thus refused as a handle
    // while its name is already reserved.
    EXPECT_EQ(answersWhileOpening,
              (std::vector<std::string>{"StartDocPort refused 87", "WritePort refused 87",
                                        "EndDocPort refused 87", "ReadPort refused 87",
                                        "ClosePort refused 87", "OpenPortEx refused 170"}));
    // The one OpenPort is the forwarded call; the nested open was turned away before reaching the
    // port monitor.
    EXPECT_EQ(FakeCallSummary(), "OpenPort");
    // Once open, it is a port like any other.
    EXPECT_TRUE(Start(h));
    EXPECT_EQ(Write(h, "IN;"), 3);
    EXPECT_TRUE(EndDocPort(h));
    EXPECT_EQ(fakePort.taken, "IN;");
}

// The message language of a document is fixed when it starts: a port opened
// meanwhile (on another of the spooler's threads) gives its language to the
// next document, not to the one in progress.
TEST_F(PortListTest, AnOpenDuringADocumentGivesItsLanguageToTheNextDocument) {
    SetJapaneseOverride(0);
    HANDLE first = Open(u"COM1:");
    ASSERT_TRUE(Start(first, 1));
    SetJapaneseOverride(1);
    HANDLE second = Open(u"COM2:");
    // The second open has seen Japanese, but the value in use stays at 0 while the first document
    // runs. Otherwise its messages could change language halfway through.
    EXPECT_EQ(state.settings.japaneseMessages, 0);
    EXPECT_TRUE(EndDocPort(first));
    // This start puts the language noted at the last open into use, so the setting changes here
    // and not when the first document ends.
    ASSERT_TRUE(Start(second, 2));
    EXPECT_EQ(state.settings.japaneseMessages, 1);
}
