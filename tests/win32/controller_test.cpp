// The controller: found by the printer driver's model family, started with
// its command line, and its exit code taken as the job's fate. Under Wine no
// terminal session is active, so every question the library asks (the
// controller is missing) meets no one and the job's output stops.
#include "tests/win32/dll_test_fixture.h"
// shellapi.h needs the types of windows.h, which the fixture brings.
#include <shellapi.h>

namespace {

// Log paths and the wanted exit code travel in environment variables of the test process, which a
// child process inherits by default. Each test defines a printer and an EXENAME, runs a document,
// then reads the logs and the bytes the fake port took.
class ControllerTest : public DllTest {
  protected:
    void SetUp() override {
        DllTest::SetUp();
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        logPath_ = std::wstring(temp) + L"cutmon_controller.log";
        desktopLogPath_ = std::wstring(temp) + L"cutmon_controller_desktop.log";
        // Logs left by an earlier run would add lines, and the tests compare exact line counts.
        DeleteFileW(logPath_.c_str());
        DeleteFileW(desktopLogPath_.c_str());
        SetEnvironmentVariableW(L"CUTMON_CONTROLLER_LOG", logPath_.c_str());
        SetEnvironmentVariableW(L"CUTMON_CONTROLLER_DESKTOP_LOG", desktopLogPath_.c_str());
        controller_ = TestProgramFolder() + L"fake_controller.exe";
        figures_ = ReadFixture("jobs/figures.job");
        // FiguresWithHeader cuts exactly two characters, so the job has to begin with this
        // two-character header.
        ASSERT_EQ(figures_.substr(0, 2), "s,");
    }
    void TearDown() override {
        // A null value removes the variable, so nothing set here reaches later tests in the same
        // process.
        SetEnvironmentVariableW(L"CUTMON_CONTROLLER_LOG", nullptr);
        SetEnvironmentVariableW(L"CUTMON_CONTROLLER_DESKTOP_LOG", nullptr);
        SetEnvironmentVariableW(L"CUTMON_CONTROLLER_EXIT", nullptr);
        DeleteFileW(logPath_.c_str());
        DeleteFileW(desktopLogPath_.c_str());
        DllTest::TearDown();
    }

    // Takes effect for controllers started afterwards, so it has to be called before RunDocument.
    void ExitWith(const wchar_t* code) { SetEnvironmentVariableW(L"CUTMON_CONTROLLER_EXIT", code); }

    // The figures job with another header in front of the same commands.
    std::string FiguresWithHeader(const std::string& header) const {
        return header + figures_.substr(2);
    }

    // The command lines the controller was started with, one per run.
    std::vector<std::wstring> LoggedCommandLines() const { return LoggedLines(logPath_); }
    // The desktops its start-up records named, one per run.
    std::vector<std::wstring> LoggedDesktops() const { return LoggedLines(desktopLogPath_); }

    // A file that cannot be opened gives an empty list, which is how a test sees that no
    // controller ran. The text is read as wide characters, and a line counts only once its newline
    // has been written.
    static std::vector<std::wstring> LoggedLines(const std::wstring& path) {
        std::vector<std::wstring> lines;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return lines;
        std::wstring text;
        wchar_t buffer[1024];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            // ReadFile counts bytes while append counts characters: 20 bytes are 10 units of two
            // bytes each.
            text.append(buffer, got / sizeof(wchar_t));
        }
        CloseHandle(file);
        size_t start = 0;
        // "a\nb\n" gives "a" and "b"; text after the last newline is dropped.
        for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    std::wstring logPath_;
    std::wstring desktopLogPath_;
    std::wstring controller_;
    std::string figures_;
};

// Makes labels for trace messages. Keeping the low seven bits leaves ASCII as it is but changes
// other characters, so the result is unfit for comparisons.
std::string Ascii(const wchar_t* text) {
    std::string out;
    for (; *text != 0; ++text) out += static_cast<char>(*text & 0x7F);
    return out;
}

// Splits a command line by the rules of CommandLineToArgvW. If that call fails the result is
// empty, which no expected argument list here equals.
std::vector<std::wstring> SplitLikeWindows(const std::wstring& line) {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> out;
    for (int i = 0; args != nullptr && i < count; ++i) out.emplace_back(args[i]);
    // The pointers and the strings share one block, so a single LocalFree releases them all, after
    // the copies are made.
    if (args != nullptr) LocalFree(args);
    return out;
}

struct KindCase {
    const wchar_t* driver;
    const wchar_t* key;
    const char* header;
    const wchar_t* tail;  // what follows the quoted path
};

// The header's last digit reaches the first two families as /IR1 or /IR0, while the other two get
// the model and the printer name instead. The lower-case "halvorne rz41" shows that the family is
// found regardless of case and that /TYPE is still given in capitals.
const KindCase kKindCases[] = {
    {L"Generic Cutter", kControllerKeys[0], "s,c1", L" /cutmode /IR1 /LM"},
    {L"halvorne rz41", kControllerKeys[1], "s,c0", L" /cutmode /IR0 /LM /TYPE RZ41"},
    {L"Halvorne VX25", kControllerKeys[1], "s,c1", L" /cutmode /IR1 /LM /TYPE VX25"},
    {L"Halvorne RZ52", kControllerKeys[2], "s,c1",
     L" /cutmode /model \"Halvorne RZ52\" /driver \"Cutter\""},
    {L"Halvorne RZ58", kControllerKeys[2], "s,c0",
     L" /cutmode /model \"Halvorne RZ58\" /driver \"Cutter\""},
    {L"Halvorne VX35", kControllerKeys[3], "s,c1",
     L" /cutmode /model \"Halvorne VX35\" /driver \"Cutter\""},
};

TEST_F(ControllerTest, EveryModelFamilyStartsItsControllerWithItsCommandLine) {
    const MONITOR& m = Initialize();
    ExitWith(L"2");
    for (const KindCase& c : kKindCases) {
        SCOPED_TRACE(testing::Message() << "driver " << Ascii(c.driver));
        ResetFakePort();
        // The log is cleared for each row, so the single line expected below belongs to this row's
        // run.
        DeleteFileW(logPath_.c_str());
        DeletePrinters();
        DefinePrinter(L"Cutter", c.driver);
        // Only this row's key is filled afterwards. A lookup under another family's key would find
        // no EXENAME, start nothing and fail the line count.
        for (const wchar_t* key : kControllerKeys) DeleteKeyTree(key);
        SetTextValue(c.key, L"EXENAME", controller_);

        DocumentRun run = RunDocument(m, L"COM1:", L"Cutter", FiguresWithHeader(c.header), 65536);
        ASSERT_TRUE(run.started);
        std::vector<std::wstring> lines = LoggedCommandLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0] == L"\"" + controller_ + L"\"" + c.tail);
        EXPECT_EQ(fakePort.taken, ReadFixture("expected/figures.out")) << "exit code 2 goes on";
    }
}

TEST_F(ControllerTest, TheControllerStartsOnTheInteractiveDesktop) {
    // A window program that the job waits for must start where its user can
    // see it, whichever header and model family started it.
    const MONITOR& m = Initialize();
    ExitWith(L"2");
    DefinePrinter(L"Cutter", L"Halvorne RZ52");
    SetTextValue(kControllerKeys[2], L"EXENAME", controller_);
    // One header asks for translation and the other does not. The desktop log is not cleared
    // between the passes, so the two runs leave two lines.
    for (const char* header : {"s,c1", "c0"}) {
        ResetFakePort();
        RunDocument(m, L"COM1:", L"Cutter", FiguresWithHeader(header), 65536);
    }
    std::vector<std::wstring> desktops = LoggedDesktops();
    ASSERT_EQ(desktops.size(), 2u);
    // The spooler is a service and its own desktop is not the one the user sees, so the start-up
    // record has to name the interactive one.
    for (const std::wstring& desktop : desktops) EXPECT_TRUE(desktop == L"winsta0\\default");
}

TEST_F(ControllerTest, PrinterNameWithAQuoteArrivesAsOneArgument) {
    const MONITOR& m = Initialize();
    ExitWith(L"2");
    // Quotes inside the name must be escaped on the command line. Put between plain quotes, "Cut
    // "A" 2" would be split as the argument Cut A 2, with the inner quotes lost.
    const std::wstring printer = L"Cut \"A\" 2";
    DefinePrinter(printer, L"Halvorne RZ58");
    SetTextValue(kControllerKeys[2], L"EXENAME", controller_);
    DocumentRun run = RunDocument(m, L"COM1:", printer.c_str(), FiguresWithHeader("s,c1"), 65536);
    ASSERT_TRUE(run.started);
    std::vector<std::wstring> lines = LoggedCommandLines();
    ASSERT_EQ(lines.size(), 1u);
    std::vector<std::wstring> expected = {controller_,      L"/cutmode", L"/model",
                                          L"Halvorne RZ58", L"/driver",  printer};
    // Comparing the split arguments, not the raw line, accepts any escaping that gives the name
    // back unchanged.
    EXPECT_TRUE(SplitLikeWindows(lines[0]) == expected);
}

TEST_F(ControllerTest, ExitCodeDecidesWhetherTheJobsOutputGoesOn) {
    const MONITOR& m = Initialize();
    DefinePrinter(L"Cutter", L"Halvorne RZ41");
    SetTextValue(kControllerKeys[1], L"EXENAME", controller_);
    struct Case {
        const wchar_t* exitCode;
        const char* header;
        std::string expected;
    };
    const std::string translated = ReadFixture("expected/figures.out");
    // Without "s," the commands reach the port untranslated, and the header itself is not sent.
    const std::string passedThrough = figures_.substr(2);
    // Exit code 2 lets the output go on; 100 and 7 both stop it, with either kind of header.
    const Case cases[] = {
        {L"2", "s,c1", translated},  {L"100", "s,c1", ""}, {L"7", "s,c1", ""},
        {L"2", "c1", passedThrough}, {L"100", "c0", ""},   {L"7", "c1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "header " << c.header << " exit " << Ascii(c.exitCode));
        ResetFakePort();
        ExitWith(c.exitCode);
        DocumentRun run = RunDocument(m, L"COM1:", L"Cutter", FiguresWithHeader(c.header), 512);
        ASSERT_TRUE(run.started);
        EXPECT_TRUE(run.allWritesOk);
        EXPECT_EQ(run.written, run.lengths) << "a stopped job still counts as written";
        EXPECT_EQ(fakePort.taken, c.expected);
    }
}

TEST_F(ControllerTest, MissingControllerAsksNoOneAndStopsTheOutput) {
    const MONITOR& m = Initialize();
    DefinePrinter(L"Cutter", L"Halvorne VX35");
    struct Case {
        const char* what;
        // A plain function pointer holds only lambdas without captures, so the controller's path
        // is passed in as an argument.
        void (*store)(const std::wstring& controller);
    };
    const Case cases[] = {
        {"no key", [](const std::wstring&) {}},
        {"a key without EXENAME",
         [](const std::wstring&) { SetTextValue(kControllerKeys[3], L"Other", L"x"); }},
        {"an EXENAME of more than 259 units",
         [](const std::wstring& controller) {
             SetTextValue(kControllerKeys[3], L"EXENAME", std::wstring(300, L'x') + controller);
         }},
        {"an EXENAME of 260 units without a terminator, filling the buffer",
         [](const std::wstring& controller) {
             // Pads the path to exactly 260 units, 520 bytes, which leaves no room to add a
             // terminator. The path itself must not be longer than 260, because the unsigned
             // subtraction would wrap round.
             SetUnterminatedTextValue(kControllerKeys[3], L"EXENAME",
                                      controller + std::wstring(260 - controller.size(), L'x'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetFakePort();
        // Removes what the previous row stored; otherwise its EXENAME would still be there for the
        // next one.
        DeleteKeyTree(kControllerKeys[3]);
        c.store(controller_);
        DocumentRun run = RunDocument(m, L"COM1:", L"Cutter", FiguresWithHeader("s,c1"), 65536);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(run.written, run.lengths);
        EXPECT_EQ(fakePort.taken, "");
        // SetUp deleted the log, so an empty list means that no controller wrote one during any
        // row so far.
        EXPECT_TRUE(LoggedCommandLines().empty());
    }
}

TEST_F(ControllerTest, ExeNameStoredWithoutTerminatorIsEndedInsideTheBuffer) {
    const MONITOR& m = Initialize();
    ExitWith(L"2");
    DefinePrinter(L"Cutter", L"Halvorne VX25");
    // Unlike the value that fills all 260 units, this one is short enough for a terminator to be
    // added, so the controller must start.
    SetUnterminatedTextValue(kControllerKeys[1], L"EXENAME", controller_);
    DocumentRun run = RunDocument(m, L"COM1:", L"Cutter", FiguresWithHeader("s,c0"), 65536);
    ASSERT_TRUE(run.started);
    std::vector<std::wstring> lines = LoggedCommandLines();
    ASSERT_EQ(lines.size(), 1u);
    // Stray characters read past the end of the stored value would show up between the path and
    // its closing quote.
    EXPECT_TRUE(lines[0] == L"\"" + controller_ + L"\" /cutmode /IR0 /LM /TYPE VX25");
    EXPECT_EQ(fakePort.taken, ReadFixture("expected/figures.out"));
}

TEST_F(ControllerTest, ExpandableExeNameHasItsVariablesExpanded) {
    const MONITOR& m = Initialize();
    ExitWith(L"2");
    // The library runs inside this process and so sees the variable. Its value ends in a
    // backslash, which is why the file name follows the closing percent sign directly.
    SetEnvironmentVariableW(L"CUTMON_TEST_FOLDER", TestProgramFolder().c_str());
    DefinePrinter(L"Cutter", L"Generic Cutter");
    SetTextValue(kControllerKeys[0], L"EXENAME", L"%CUTMON_TEST_FOLDER%fake_controller.exe",
                 REG_EXPAND_SZ);
    DocumentRun run = RunDocument(m, L"COM1:", L"Cutter", FiguresWithHeader("s,c1"), 65536);
    // Cleared before the assertions, since a failing ASSERT leaves the test at once and would keep
    // the variable set.
    SetEnvironmentVariableW(L"CUTMON_TEST_FOLDER", nullptr);
    ASSERT_TRUE(run.started);
    std::vector<std::wstring> lines = LoggedCommandLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0] == L"\"" + controller_ + L"\" /cutmode /IR1 /LM");
    EXPECT_EQ(fakePort.taken, ReadFixture("expected/figures.out"));
}

}  // namespace
