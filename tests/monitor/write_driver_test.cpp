// WritePort: the job header, the page loop and its prompt, and the end of a
// translated document, on a scripted translation.
#include "monitor/controller.h"
#include "tests/monitor/monitor_fixture.h"
#include "tests/monitor/scripted_translation.h"

namespace {

// What the fake port had taken at the moment each message appeared. The observer is a plain
// function that carries no state, so this lives outside the fixture and SetUp clears it between
// tests.
std::vector<std::string> takenAtPrompt;
void RecordTakenAtPrompt(const ShownMessage&) {
    takenAtPrompt.push_back(fakePort.taken);
}

class WriteDriverTest : public MonitorTest {
  protected:
    void SetUp() override {
        MonitorTest::SetUp();
        ResetScriptedTranslation();
        takenAtPrompt.clear();
        SetMessageObserver(RecordTakenAtPrompt);
        SimulateController(true, true, 2);
        SetRegistryString(ControllerKey(ModelFamily::Rz41), u"EXENAME",
                          u"C:\\Varnelle\\varnelle.exe");
        port = Open(u"COM1:");
        ASSERT_TRUE(Start(port));
    }
    void TearDown() override {
        MonitorTest::TearDown();
        EXPECT_EQ(scripted.live, 0) << "translation state left behind";
    }
    std::vector<std::string> Interpreted() {
        std::vector<std::string> out;
        for (const std::string& c : scripted.calls) {
            if (c.rfind("Interpret ", 0) == 0) out.push_back(c.substr(10));
        }
        return out;
    }
    HANDLE port = nullptr;
};

struct HeaderCase {
    std::string firstWrite;
    // The expected codes add up from two parts: 3 for a leading "s,", then 2 for "c1", 1 for "c0"
    // or 0 for neither. "s,c1" gives 3 + 2 = 5, and a plain "c0" gives 1.
    int32_t code;
    bool translated;
    std::string seen;                // what the interpreter or the port sees of the write
    const char16_t* controllerLine;  // null: no controller
};

}  // namespace

TEST_F(WriteDriverTest, TheHeaderOfTheFirstWriteDecidesTheJob) {
    const HeaderCase cases[] = {
        {"s,c1IN;", 5, true, "IN;", u"\"C:\\Varnelle\\varnelle.exe\" /cutmode /IR1 /LM /TYPE RZ41"},
        {"s,c0IN;", 4, true, "IN;", u"\"C:\\Varnelle\\varnelle.exe\" /cutmode /IR0 /LM /TYPE RZ41"},
        {"s,c2", 3, true, "c2", nullptr},
        {"s,c", 3, true, "c", nullptr},
        {"s,", 3, true, "", nullptr},
        {"c1IN;", 2, false, "IN;", u"\"C:\\Varnelle\\varnelle.exe\" /cutmode /IR1 /LM /TYPE RZ41"},
        {"c0IN;", 1, false, "IN;", u"\"C:\\Varnelle\\varnelle.exe\" /cutmode /IR0 /LM /TYPE RZ41"},
        {"IN;c1", 0, false, "IN;c1", nullptr},
        {"s", 0, false, "s", nullptr},
        {"S,c1", 0, false, "S,c1", nullptr},
        {"", 0, false, "", nullptr},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.firstWrite);
        ASSERT_TRUE(EndDocPort(port));
        ResetFakePort();
        ResetScriptedTranslation();
        ResetPlatform();
        UseVirtualClock();
        AddPrinter(kPrinter, u"Halvorne RZ41", u"Cutter on desk");
        SetRegistryString(ControllerKey(ModelFamily::Rz41), u"EXENAME",
                          u"C:\\Varnelle\\varnelle.exe");
        SimulateController(true, true, 2);
        ASSERT_TRUE(Start(port));

        EXPECT_EQ(Write(port, c.firstWrite), int64_t(c.firstWrite.size()));
        EXPECT_EQ(state.job.document.headerCode, c.code);
        EXPECT_EQ(state.job.document.translating, c.translated ? 1 : 0);
        EXPECT_EQ(state.job.outputState, 2);
        if (c.translated) {
            EXPECT_EQ(Interpreted(), std::vector<std::string>{c.seen});
            EXPECT_EQ(scripted.calls.front(), "Init first 1 6");
            EXPECT_EQ(fakePort.taken, "");
        } else {
            EXPECT_TRUE(scripted.calls.empty());
            EXPECT_EQ(fakePort.taken, c.seen);
        }
        if (c.controllerLine == nullptr) {
            EXPECT_TRUE(RunCommandLines().empty());
        } else {
            ASSERT_EQ(RunCommandLines().size(), 1u);
            EXPECT_EQ(RunCommandLines()[0], c.controllerLine);
        }
    }
}

TEST_F(WriteDriverTest, AHeaderAfterTheFirstWriteIsData) {
    EXPECT_EQ(Write(port, "IN;"), 3);
    EXPECT_EQ(Write(port, "c1PU;"), 5);
    EXPECT_EQ(Write(port, "s,c1"), 4);
    EXPECT_EQ(fakePort.taken, "IN;c1PU;s,c1");
    EXPECT_TRUE(RunCommandLines().empty());
    EXPECT_EQ(state.job.document.writeCount, 3);
}

TEST_F(WriteDriverTest, PagePromptsAnsweredOkThenCancel) {
    ScriptMessageAnswers({IDOK, IDCANCEL});
    // Only the first two results are used up. The three left over would show as further Interpret
    // calls if reading went on after the Cancel.
    scripted.interpretResults = {PageEnd, PageEnd, DataUsed, PageEnd, DataUsed};
    scripted.restAtPageEnd = "REST";
    EXPECT_EQ(Write(port, "s,PAGES"), 7);
    // The write is counted whole although the Cancel means none of it is read.
    EXPECT_EQ(Write(port, "MORE"), 4);
    EXPECT_TRUE(EndDocPort(port));

    ASSERT_EQ(ShownMessages().size(), 2u);
    EXPECT_EQ(ShownMessages()[0].text,
              u"There is 2 page of data.\nWill you output next page of data?");
    EXPECT_EQ(ShownMessages()[1].text,
              u"There is 3 page of data.\nWill you output next page of data?");
    for (const ShownMessage& m : ShownMessages()) {
        EXPECT_EQ(m.title, u"Halvorne Cutting Plotter");
        EXPECT_EQ(m.style, 0x11021u);
    }
    // Each page is out before its prompt; nothing after the Cancel.
    EXPECT_EQ(takenAtPrompt, (std::vector<std::string>{"<page 1>", "<page 1><page 2>"}));
    EXPECT_EQ(fakePort.taken, "<page 1><page 2>");
    // After the Cancel nothing more is read, not even what the page end left
    // of the write; the end releases the page begun before the prompt, and
    // with it the carry of the saved rest.
    EXPECT_EQ(scripted.calls,
              (std::vector<std::string>{"Init first 1 6", "Interpret PAGES", "Emit 1", "Release",
                                        "Init next 1 6", "Interpret PAGES", "Emit 1", "Release",
                                        "Init next 1 6", "Release"}));
    // The number moves on before the question is asked, so a refused page 3 still leaves it at 3.
    EXPECT_EQ(state.job.pageNumber, 3);
    EXPECT_EQ(state.reader.pageCarry, nullptr);
    EXPECT_EQ(state.reader.pendingLength, 0);
}

// The override is in place before the port is opened again, so the whole job runs under it. Only
// the text changes with the language; the title stays the same.
TEST_F(WriteDriverTest, JapanesePrompt) {
    SetJapaneseOverride(1);
    ClosePort(port);
    port = Open(u"COM1:");
    ASSERT_TRUE(Start(port));
    scripted.interpretResults = {PageEnd};
    ScriptMessageAnswers({IDOK});
    Write(port, "s,X");
    ASSERT_EQ(ShownMessages().size(), 1u);
    EXPECT_EQ(ShownMessages()[0].text, u"2ページ目のデータがあります。\n続けて出力しますか。");
    EXPECT_EQ(ShownMessages()[0].title, u"Halvorne Cutting Plotter");
}

// Neither result counts as a page end: both writes are accepted in full, yet no page is emitted
// and no question asked.
TEST_F(WriteDriverTest, ADeferredPageEndNeitherWritesNorPrompts) {
    scripted.interpretResults = {WriteDeferred, StoreRefused};
    EXPECT_EQ(Write(port, "s,TT1"), 5);
    EXPECT_EQ(Write(port, "PD"), 2);
    EXPECT_TRUE(ShownMessages().empty());
    EXPECT_EQ(fakePort.taken, "");
    EXPECT_EQ(scripted.pagesEmitted, 0);
}

TEST_F(WriteDriverTest, TheEndReadsTheCarryAndWritesItsPagesUnasked) {
    // Each result answers one Final call. The two page ends emit pages 1 and 2 and set up the next
    // page; DataUsed closes the loop, and page 3 is still emitted but no further page is set up.
    scripted.finalResults = {PageEnd, PageEnd, DataUsed};
    EXPECT_EQ(Write(port, "s,AB"), 4);
    EXPECT_TRUE(EndDocPort(port));
    EXPECT_TRUE(ShownMessages().empty());
    EXPECT_EQ(fakePort.taken, "<page 1><page 2><page 3>");
    EXPECT_EQ(scripted.calls,
              (std::vector<std::string>{"Init first 1 6", "Interpret AB", "Final", "Emit 1",
                                        "Release", "Init next 1 6", "Final", "Emit 1", "Release",
                                        "Init next 1 6", "Final", "Emit 1", "Release"}));
}

TEST_F(WriteDriverTest, SettingsReachTheTranslation) {
    SetRegistryDword(kRoot, u"SortMode", 3);
    SetRegistryDword(kRoot, u"SamePoint", 2);
    SetRegistryDword(kRoot, u"SameBlock", 9);
    // The values are stored after SetUp, so initialization is run again with them in the registry.
    // The document is already started, but the translation is set up only at the first write and
    // so gets the new values.
    InitializePrintMonitor(const_cast<WideChar*>(kRoot));
    scripted.interpretResults = {PageEnd};
    ScriptMessageAnswers({IDOK});
    Write(port, "s,X");
    EndDocPort(port);
    // SamePoint and SameBlock go to every Init, in place of the 1 and 6 seen in the other tests;
    // SortMode goes to Emit.
    EXPECT_EQ(scripted.calls[0], "Init first 2 9");
    EXPECT_EQ(scripted.calls[2], "Emit 3");
    EXPECT_EQ(scripted.calls[4], "Init next 2 9");
}

TEST_F(WriteDriverTest, WithoutMemoryForTheTranslationTheJobPassesThrough) {
    // The failed Init needs no Release, and neither Interpret nor Final follows. The "s," is still
    // stripped, so 9 of the 11 bytes reach the port while the write returns 11.
    scripted.initResults = {-3};
    EXPECT_EQ(Write(port, "s,IN;PD1,1;"), 11);
    EXPECT_EQ(Write(port, "PU;"), 3);
    EXPECT_TRUE(EndDocPort(port));
    EXPECT_EQ(fakePort.taken, "IN;PD1,1;PU;");
    EXPECT_EQ(scripted.calls, std::vector<std::string>{"Init first 1 6"});
}

TEST_F(WriteDriverTest, WithoutMemoryForTheNextPageTheRestPassesThrough) {
    // The first page is set up and the second fails. Page 1 is already out by then, so what the
    // page end left follows it untranslated, and so does the next write. With no translated page
    // to offer, no question is asked.
    scripted.initResults = {0, -3};
    scripted.interpretResults = {PageEnd};
    scripted.restAtPageEnd = "PD2,2;";
    EXPECT_EQ(Write(port, "s,PD1,1;TT0;PD2,2;"), 18);
    EXPECT_EQ(Write(port, "PU;"), 3);
    EXPECT_TRUE(EndDocPort(port));
    EXPECT_EQ(fakePort.taken, "<page 1>PD2,2;PU;");
    EXPECT_TRUE(ShownMessages().empty());
}

TEST_F(WriteDriverTest, OutputStoppedByTheControllerReadsNothingOfTheDocument) {
    // Whatever the controller answered but "go on", no byte of the job can
    // reach the port: the job is neither read nor written, yet every write
    // counts as written whole.
    for (uint32_t exitCode : {7u, 100u, 0u}) {
        SCOPED_TRACE(exitCode);
        ASSERT_TRUE(EndDocPort(port));
        ResetFakePort();
        ResetScriptedTranslation();
        SimulateController(true, true, exitCode);
        ASSERT_TRUE(Start(port));
        // These page ends would lead to Emit calls if any of the job were read, so the short call
        // log proves that neither the writes nor the end touched the translation.
        scripted.interpretResults = {PageEnd, PageEnd};
        scripted.finalResults = {PageEnd};
        EXPECT_EQ(Write(port, "s,c1A"), 5);
        EXPECT_EQ(Write(port, "B"), 1);
        EXPECT_TRUE(EndDocPort(port));
        EXPECT_EQ(state.job.outputState, int32_t(exitCode));
        EXPECT_EQ(fakePort.taken, "");
        EXPECT_EQ(scripted.calls, (std::vector<std::string>{"Init first 1 6", "Release"}));
        // Leaves a document open for the EndDocPort that begins the next round or follows the
        // loop.
        ASSERT_TRUE(Start(port));
    }
    // A missing controller whose prompt is refused stops it the same way.
    ASSERT_TRUE(EndDocPort(port));
    ResetScriptedTranslation();
    // The second argument false makes the controller missing.
    SimulateController(true, false);
    ScriptMessageAnswers({IDCANCEL});
    ASSERT_TRUE(Start(port));
    EXPECT_EQ(Write(port, "s,c0A"), 5);
    EXPECT_TRUE(EndDocPort(port));
    EXPECT_EQ(scripted.calls, (std::vector<std::string>{"Init first 1 6", "Release"}));
    // The notice of exit code 100 and the "not installed" prompt; no page prompt.
    ASSERT_EQ(ShownMessages().size(), 2u);
    EXPECT_EQ(ShownMessages()[1].text.rfind(u"Halvorne Varnelle is not installed", 0), 0u);
}

// One moment at which the port fails: the scripted results that bring about the page end there,
// and the whole call log expected from the job.
struct AbortCase {
    const char* what;
    std::vector<InterpretResult> interpret;
    std::vector<InterpretResult> final;
    std::vector<std::string> calls;
};

TEST_F(WriteDriverTest, AnAbortedUsbPortEndsThePageLoop) {
    // The port cancels the flush of page 1: nothing can be sent any more, so
    // no one is asked about page 2, the rest is not passed through although
    // the next page could not be set up, and the page number stays.
    const AbortCase cases[] = {
        {"in a write",
         {PageEnd, PageEnd},
         {},
         {"Init first 1 6", "Interpret AB", "Emit 1", "Release"}},
        {"at the end",
         {DataUsed},
         {PageEnd, PageEnd},
         {"Init first 1 6", "Interpret AB", "Interpret CD", "Final", "Emit 1", "Release"}},
    };
    for (DWORD error : {ERROR_CANCELLED, ERROR_CRC}) {
        for (const AbortCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + std::to_string(error));
            ASSERT_TRUE(EndDocPort(port));
            ClosePort(port);
            ResetFakePort();
            ResetScriptedTranslation();
            port = Open(u"USB001");
            ASSERT_TRUE(Start(port));
            fakePort.writeSteps = {{FALSE, 0, error}};
            scripted.interpretResults = c.interpret;
            scripted.finalResults = c.final;
            scripted.initResults = {0, -3};
            scripted.restAtPageEnd = "REST";
            EXPECT_EQ(Write(port, "s,AB"), 4);
            EXPECT_EQ(Write(port, "CD"), 2);
            EXPECT_TRUE(EndDocPort(port));
            EXPECT_EQ(state.job.document.outputAborted, 1);
            EXPECT_TRUE(ShownMessages().empty());
            EXPECT_EQ(fakePort.taken, "");
            EXPECT_EQ(FakeCallsOf(FakeCallKind::WritePort).size(), 1u);
            EXPECT_EQ(state.job.pageNumber, 1);
            EXPECT_EQ(state.reader.pageCarry, nullptr);
            // Once aborted, a later write is not read: "CD" only when the
            // abort came at the end.
            EXPECT_EQ(scripted.calls, c.calls);
            ASSERT_TRUE(Start(port));
        }
    }
}

TEST_F(WriteDriverTest, EachPageWaitsTheWholeLimitOfAStalledPort) {
    // Page 1 is given up when the port has taken nothing for 90 s; the page
    // the user then asks for is given the whole limit again.
    fakePort.otherWrites = {TRUE, 0, 0};
    ScriptMessageAnswers({IDOK});
    scripted.interpretResults = {PageEnd};
    const uint32_t start = TickCount();
    EXPECT_EQ(Write(port, "s,AB"), 4);
    // Time is measured on the virtual clock in milliseconds. Page 1 uses 90000 within the write;
    // page 2 goes out at the end of the document and uses another 90000, which makes 180000 from
    // the same start.
    EXPECT_EQ(TickCount() - start, 90000u);
    ASSERT_EQ(ShownMessages().size(), 1u);
    EXPECT_TRUE(EndDocPort(port));
    EXPECT_EQ(TickCount() - start, 180000u);
    EXPECT_EQ(scripted.pagesEmitted, 2);
    EXPECT_EQ(fakePort.taken, "");
}

TEST_F(WriteDriverTest, WritingWithNoDocumentIsRefusedAndChangesNothing) {
    ASSERT_TRUE(EndDocPort(port));
    ResetFakePort();
    SetLastErrorCode(0);
    EXPECT_EQ(Write(port, "s,c1IN;"), -1);
    EXPECT_EQ(GetLastErrorCode(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(state.job.document.writeCount, 0);
    EXPECT_TRUE(fakePort.calls.empty());
    EXPECT_TRUE(scripted.calls.empty());
    EXPECT_TRUE(RunCommandLines().empty());
}

// Closing the port without ending the document must also free the document slot, so that another
// port can start a job. That job has no header and passes through, with nothing of the earlier
// translation left in it.
TEST_F(WriteDriverTest, ClosingMidDocumentReleasesTheTranslation) {
    EXPECT_EQ(Write(port, "s,PD"), 4);
    EXPECT_EQ(scripted.live, 1);
    EXPECT_TRUE(ClosePort(port));
    EXPECT_EQ(scripted.live, 0);
    EXPECT_EQ(state.job.documentPort, nullptr);
    HANDLE next = Open(u"USB001");
    ASSERT_TRUE(Start(next));
    EXPECT_EQ(Write(next, "IN;"), 3);
    EXPECT_EQ(fakePort.taken, "IN;");
}
