// The controller: model kinds, registry keys, command lines and their
// quoting, the exit-code protocol with a real child process, and the
// "not installed" and "already started" messages.
#include "monitor/controller.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "monitor/command_line.h"
#include "tests/monitor/monitor_fixture.h"

namespace {

// The keys lie under Wow6432Node, where 64-bit Windows keeps the registry entries of 32-bit
// programs.
constexpr const char16_t* kVarnelle = u"Software\\Wow6432Node\\Halvorne\\Varnelle";
constexpr const char16_t* kRz52 = u"Software\\Wow6432Node\\Halvorne\\Varnelle for RZ52";
constexpr const char16_t* kVx35 = u"Software\\Wow6432Node\\Halvorne\\Varnelle for VX35";
constexpr const char16_t* kVx15b = u"Software\\Wow6432Node\\Halvorne\\VX15B Controller";

// The number of pauses made when the latest message appeared, which shows whether the pause came
// before the message. It is not cleared between cases, so read it only after checking that a
// message was shown.
size_t sleepsAtMessage = 0;
void RecordSleeps(const ShownMessage&) {
    sleepsAtMessage = Sleeps().size();
}

class ControllerTest : public MonitorTest {
  protected:
    void SetUp() override {
        MonitorTest::SetUp();
        SetMessageObserver(RecordSleeps);
        char pattern[] = "/tmp/cutmon-controller-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        for (const std::string& f : files) unlink(f.c_str());
        rmdir(dir.c_str());
        MonitorTest::TearDown();
    }
    // A fresh platform, still on the virtual clock so that the pause is not waited.
    void FreshPlatform() {
        ResetPlatform();
        UseVirtualClock();
        SetMessageObserver(RecordSleeps);
    }
    void Job(const char16_t* driver, const char16_t* printer, int32_t ir) {
        CopyWideCut(state.job.driverName, kNameUnits, driver);
        CopyWideCut(state.job.printerName, kNameUnits, printer);
        state.job.document.irFlag = ir;
    }
    // A controller script that lists its arguments, one a line, and exits.
    std::string Script(int exitCode) {
        std::string path = dir + "/controller " + std::to_string(exitCode) + ".sh";
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                            << dir << "/args\"\nexit " << exitCode << "\n";
        chmod(path.c_str(), 0755);
        files.push_back(path);
        files.push_back(dir + "/args");
        return path;
    }
    std::string Arguments() {
        std::ifstream in(dir + "/args");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir;
    std::vector<std::string> files;
};

}  // namespace

TEST_F(ControllerTest, ModelKindsFromTheWholeDriverName) {
    using enum ModelFamily;
    const std::pair<const char16_t*, ModelFamily> cases[] = {
        {u"Halvorne RZ41", Rz41},   {u"halvorne rz41", Rz41}, {u"HALVORNE VX25", Vx25},
        {u"Halvorne RZ52", Rz52},   {u"Halvorne RZ58", Rz52}, {u"Halvorne VX35", Vx35},
        {u"Halvorne RZ41 ", Other}, {u"Halvorne RZ4", Other}, {u"", Other},
        {u"Halvorne VX15B", Other},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(ModelKindOf(name), kind) << ToUtf8(name);
    EXPECT_EQ(WideString(ControllerKey(Other)), kVx15b);
    EXPECT_EQ(WideString(ControllerKey(Rz41)), kVarnelle);
    EXPECT_EQ(WideString(ControllerKey(Vx25)), kVarnelle);
    EXPECT_EQ(WideString(ControllerKey(Rz52)), kRz52);
    EXPECT_EQ(WideString(ControllerKey(Vx35)), kVx35);
}

struct LineCase {
    const char16_t* driver;
    const char16_t* key;
    int32_t ir;
    const char16_t* line;
};

TEST_F(ControllerTest, CommandLinesForEveryModelKind) {
    const LineCase cases[] = {
        {u"Generic", kVx15b, 1, u"\"C:\\c.exe\" /cutmode /IR1 /LM"},
        {u"Generic", kVx15b, 0, u"\"C:\\c.exe\" /cutmode /IR0 /LM"},
        {u"Halvorne RZ41", kVarnelle, 0, u"\"C:\\c.exe\" /cutmode /IR0 /LM /TYPE RZ41"},
        {u"Halvorne RZ41", kVarnelle, 1, u"\"C:\\c.exe\" /cutmode /IR1 /LM /TYPE RZ41"},
        {u"Halvorne VX25", kVarnelle, 1, u"\"C:\\c.exe\" /cutmode /IR1 /LM /TYPE VX25"},
        {u"Halvorne RZ58", kRz52, 1,
         u"\"C:\\c.exe\" /cutmode /model \"Halvorne RZ58\" /driver \"Cutter on desk\""},
        {u"Halvorne VX35", kVx35, 0,
         u"\"C:\\c.exe\" /cutmode /model \"Halvorne VX35\" /driver \"Cutter on desk\""},
    };
    SimulateController(true, true, 2);
    for (const LineCase& c : cases) {
        SCOPED_TRACE(ToUtf8(c.line));
        FreshPlatform();
        SimulateController(true, true, 2);
        SetRegistryString(c.key, u"EXENAME", u"C:\\c.exe");
        Job(c.driver, u"Cutter on desk", c.ir);
        LaunchController();
        ASSERT_EQ(RunCommandLines().size(), 1u);
        EXPECT_EQ(RunCommandLines()[0], c.line);
        EXPECT_EQ(state.job.outputState, 2);
        EXPECT_EQ(Sleeps(), std::vector<uint32_t>{1000});
        EXPECT_TRUE(ShownMessages().empty());
    }
}

// The printer name holds quotes, something that looks like an option, and a final backslash. Inner
// quotes get a backslash and the final backslash is doubled, since it would otherwise escape the
// closing quote. Splitting the line must give back six items, with "/model x" still inside the
// name.
TEST_F(ControllerTest, OutsideTextIsQuotedSoThatEachNameArrivesWhole) {
    SimulateController(true, true, 2);
    SetRegistryString(kRz52, u"EXENAME", u"C:\\Program Files\\c.exe");
    Job(u"Halvorne RZ52", u"Cut \"A\" /model x \\", 0);
    LaunchController();
    ASSERT_EQ(RunCommandLines().size(), 1u);
    EXPECT_EQ(RunCommandLines()[0],
              u"\"C:\\Program Files\\c.exe\" /cutmode /model \"Halvorne RZ52\" /driver "
              u"\"Cut \\\"A\\\" /model x \\\\\"");
    EXPECT_EQ(SplitCommandLine(RunCommandLines()[0]),
              (std::vector<WideString>{u"C:\\Program Files\\c.exe", u"/cutmode", u"/model",
                                       u"Halvorne RZ52", u"/driver", u"Cut \"A\" /model x \\"}));
}

TEST_F(ControllerTest, QuotingComesBackWholeFromSplitting) {
    // The hard cases are an empty argument, which must not vanish, and backslashes before a quote
    // or at the end, which must be doubled there but left alone elsewhere, as in \\server.
    const WideString arguments[] = {
        u"",       u"plain",     u"with space", u"a\"b",
        u"a\\\"b", u"trail\\",   u"trail\\\\",  u"\\\\server\\share\\",
        u"\"",     u"tab\there", u"\\",         u"x\\\\\"y",
    };
    for (const WideString& a : arguments) {
        WideChar buffer[256];
        WideBuilder line = StartWide(buffer, 256);
        ASSERT_TRUE(AppendQuotedProgram(line, u"/bin/prog"));
        AppendWideUnit(line, ' ');
        AppendQuotedArgument(line, a.c_str());
        AppendWideUnit(line, ' ');
        // A following argument shows that the one before it really ended: a badly closed quote
        // would swallow "next".
        AppendQuotedArgument(line, u"next");
        // An overflowing line would be cut, and the comparison below would then say nothing about
        // the quoting.
        ASSERT_FALSE(line.overflowed);
        EXPECT_EQ(SplitCommandLine(buffer), (std::vector<WideString>{u"/bin/prog", a, u"next"}))
            << ToUtf8(buffer);
    }
    WideChar buffer[32];
    WideBuilder line = StartWide(buffer, 32);
    AppendQuotedArgument(line, u"a\"b\\");
    // The quote gains one backslash and the final backslash becomes two.
    EXPECT_EQ(WideString(buffer), u"\"a\\\"b\\\\\"");
    WideBuilder program = StartWide(buffer, 32);
    // A program path cannot carry an escaped quote the way an argument can, so such a path is
    // refused.
    EXPECT_FALSE(AppendQuotedProgram(program, u"C:\\a\"b.exe"));
}

TEST_F(ControllerTest, TheLongestNamesFitWithoutCutting) {
    SimulateController(true, true, 2);
    // 259 units is the longest path accepted; 260 is treated as a missing controller in a later
    // test.
    WideString path(259, u'p');
    SetRegistryString(kRz52, u"EXENAME", path);
    // The worst case for growth: each quote takes two units once escaped, so the name alone fills
    // 520 units with its enclosing quotes, on top of 261 for the path.
    WideString quotes(259, u'"');
    Job(u"Halvorne RZ52", quotes.c_str(), 0);
    LaunchController();
    ASSERT_EQ(RunCommandLines().size(), 1u);
    std::vector<WideString> items = SplitCommandLine(RunCommandLines()[0]);
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0], path);
    EXPECT_EQ(items[5], quotes);
}

TEST_F(ControllerTest, ARealControllerDecidesByItsExitCode) {
    const char16_t* notice =
        u"Varnelle has already started. \nPlease execute the print after "
        u"closing Varnelle.";
    for (int code : {2, 100, 7}) {
        SCOPED_TRACE(code);
        FreshPlatform();
        SetRegistryString(kVx35, u"EXENAME", FromUtf8(Script(code)));
        Job(u"Halvorne VX35", u"Cutter \"north\"", 0);
        LaunchController();
        EXPECT_EQ(state.job.outputState, code);
        EXPECT_EQ(Arguments(), "/cutmode\n/model\nHalvorne VX35\n/driver\nCutter \"north\"\n");
        EXPECT_EQ(Sleeps(), std::vector<uint32_t>{1000});
        if (code == 100) {
            ASSERT_EQ(ShownMessages().size(), 1u);
            EXPECT_EQ(ShownMessages()[0].text, notice);
            EXPECT_EQ(ShownMessages()[0].style, 0x11010u);
            EXPECT_EQ(ShownMessages()[0].title, u"Halvorne Cutting Plotter");
            EXPECT_EQ(sleepsAtMessage, 1u);  // after the pause
        } else {
            EXPECT_TRUE(ShownMessages().empty());
        }
    }
}

TEST_F(ControllerTest, AMissingControllerLetsTheUserDecide) {
    const char16_t* text =
        u"Halvorne Varnelle is not installed.\nIf you want to start to cut without using the "
        u"Halvorne Varnelle, then press OK button.";
    for (int32_t answer : {IDOK, IDCANCEL, 0}) {
        FreshPlatform();
        ScriptMessageAnswers({answer});
        Job(u"Halvorne RZ41", u"Cutter", 1);
        LaunchController();
        EXPECT_TRUE(RunCommandLines().empty());  // no path: nothing is started
        ASSERT_EQ(ShownMessages().size(), 1u);
        EXPECT_EQ(ShownMessages()[0].text, text);
        EXPECT_EQ(ShownMessages()[0].style, 0x11021u);
        EXPECT_EQ(state.job.outputState, answer == IDOK ? 2 : 0);
        EXPECT_EQ(Sleeps(), std::vector<uint32_t>{1000});
    }
}

TEST_F(ControllerTest, AControllerThatCannotStartOrAnUnfitPathAsksToo) {
    const WideString paths[] = {u"/nonexistent/controller", WideString(260, u'p'), u"C:\\a\"b.exe"};
    for (const WideString& path : paths) {
        FreshPlatform();
        ScriptMessageAnswers({IDOK});
        SetRegistryString(kVx15b, u"EXENAME", path);
        Job(u"Other", u"Cutter", 0);
        LaunchController();
        ASSERT_EQ(ShownMessages().size(), 1u);
        EXPECT_EQ(ShownMessages()[0].text,
                  u"Halvorne VX15B controller is not installed.\nIf you want to start to cut "
                  u"without using the Halvorne VX15B Controller, then press OK button.");
        EXPECT_EQ(state.job.outputState, 2);
    }
}

TEST_F(ControllerTest, JapaneseTexts) {
    state.settings.japaneseMessages = 1;
    const std::pair<const char16_t*, const char16_t*> notInstalled[] = {
        {u"Other",
         u"Halvorne VX15B コントローラがインストールされていません。\nHalvorne VX15B "
         u"コントローラを起動せずにカットを開始する場合は[OK]ボタンを押してください。"},
        {u"Halvorne RZ41",
         u"Halvorne Varnelleがインストールされていません。\nHalvorne "
         u"Varnelleを起動せずにカットを開始する場合は[OK]ボタンを押してください。"},
    };
    for (const auto& [driver, text] : notInstalled) {
        FreshPlatform();
        Job(driver, u"Cutter", 0);
        LaunchController();
        ASSERT_EQ(ShownMessages().size(), 1u);
        EXPECT_EQ(ShownMessages()[0].text, text);
        EXPECT_EQ(ShownMessages()[0].title, u"Halvorne Cutting Plotter");
        EXPECT_EQ(state.job.outputState, 0);  // no one answered
    }
    const std::pair<const char16_t*, const char16_t*> started[] = {
        {u"Other",
         u"VX15B コントローラが起動中です。\nVX15B "
         u"コントローラを終了してから印刷を実行してください。"},
        {u"Halvorne RZ52",
         u"Varnelleが起動中です。\nVarnelleを終了してから印刷を実行してください。"},
    };
    for (const auto& [driver, text] : started) {
        FreshPlatform();
        SimulateController(true, true, 100);
        SetRegistryString(ControllerKey(ModelKindOf(driver)), u"EXENAME", u"C:\\c.exe");
        Job(driver, u"Cutter", 0);
        LaunchController();
        ASSERT_EQ(ShownMessages().size(), 1u);
        EXPECT_EQ(ShownMessages()[0].text, text);
        EXPECT_EQ(state.job.outputState, 100);
    }
    // English kind-0 notice, for completeness of the table.
    state.settings.japaneseMessages = 0;
    FreshPlatform();
    SimulateController(true, true, 100);
    SetRegistryString(kVx15b, u"EXENAME", u"C:\\c.exe");
    Job(u"Other", u"Cutter", 0);
    LaunchController();
    ASSERT_EQ(ShownMessages().size(), 1u);
    EXPECT_EQ(ShownMessages()[0].text,
              u"VX15B controller has already started. \nPlease execute the print after closing "
              u"VX15B controller.");
}

// Runs the refusal through the port functions. After Cancel the writes still report their full
// lengths, 11 and 3 bytes, and the document ends normally, so the caller sees a finished job
// although nothing reached the port.
TEST_F(ControllerTest, AMissingControllerAnsweredCancelDropsTheJobButEveryWriteSucceeds) {
    ScriptMessageAnswers({IDCANCEL});
    HANDLE h = Open(u"COM1:");
    ASSERT_TRUE(Start(h));
    EXPECT_EQ(Write(h, "c0IN;PD1,1;"), 11);
    EXPECT_EQ(Write(h, "PU;"), 3);
    EXPECT_TRUE(EndDocPort(h));
    EXPECT_TRUE(FakeCallsOf(FakeCallKind::WritePort).empty());
}
