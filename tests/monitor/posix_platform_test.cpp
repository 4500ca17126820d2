// The POSIX platform: what the monitor tests and the command
// rely on it to do.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/posix/platform_control.h"

namespace {

class PosixPlatformTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetPlatform(); }
    void TearDown() override {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
        ResetPlatform();
    }
};

}  // namespace

TEST_F(PosixPlatformTest, TheLanguageComesFromTheFirstLocaleVariableSet) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        bool japanese;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "ja_JP.UTF-8", true},
        {nullptr, "C", "ja_JP.UTF-8", false},
        {"ja_JP", "C", "en_GB", true},
        {"", "ja", "en_GB", true},
        {nullptr, nullptr, "jav", true},
        {nullptr, nullptr, "en_US.UTF-8", false},
    };
    for (const Case& c : cases) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
        if (c.all) setenv("LC_ALL", c.all, 1);
        if (c.messages) setenv("LC_MESSAGES", c.messages, 1);
        if (c.lang) setenv("LANG", c.lang, 1);
        EXPECT_EQ(SystemLanguageIsJapanese(), c.japanese)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
    SetJapaneseOverride(1);
    EXPECT_TRUE(SystemLanguageIsJapanese());
}

TEST_F(PosixPlatformTest, TheVirtualClockMovesOnlyWhenSleptOrAdvanced) {
    UseVirtualClock();
    const uint32_t start = TickCount();
    EXPECT_NE(start, 0u);  // 0 marks "no wait"
    EXPECT_EQ(TickCount(), start);
    SleepMs(200);
    AdvanceVirtualClock(50);
    EXPECT_EQ(TickCount() - start, 250u);
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{200});
    UseVirtualClock(0xFFFFFF00u);
    SleepMs(0x200);
    EXPECT_EQ(TickCount(), 0x100u);  // wraps like the platform's count
}

TEST_F(PosixPlatformTest, TheRealClockSleeps) {
    const uint32_t start = TickCount();
    SleepMs(20);
    EXPECT_GE(TickCount() - start, 20u);
}

TEST_F(PosixPlatformTest, RegistryValuesByTypeWithKeysInAnyCase) {
    uint32_t v = 7;
    EXPECT_FALSE(ReadDwordValue(u"Software\\X", u"Value", v));
    SetRegistryDword(u"Software\\X", u"Value", 42);
    EXPECT_TRUE(ReadDwordValue(u"SOFTWARE\\x", u"value", v));
    EXPECT_EQ(v, 42u);
    SetRegistryString(u"Software\\X", u"Text", u"42");
    v = 7;
    EXPECT_FALSE(ReadDwordValue(u"Software\\X", u"Text", v));
    EXPECT_EQ(v, 7u);

    WideChar path[16];
    EXPECT_FALSE(ReadControllerPath(u"Software\\X", path, 16));  // no EXENAME
    EXPECT_EQ(path[0], 0);
    setenv("CUTMON_TEST_DIR", "/opt", 1);
    SetRegistryString(u"Software\\X", u"EXENAME", u"%CUTMON_TEST_DIR%/c", true);
    EXPECT_TRUE(ReadControllerPath(u"Software\\X", path, 16));
    EXPECT_EQ(WideString(path), u"/opt/c");
    unsetenv("CUTMON_TEST_DIR");
    SetRegistryString(u"Software\\X", u"EXENAME", WideString(16, u'p'));
    EXPECT_FALSE(ReadControllerPath(u"Software\\X", path, 16));  // no room for the terminator
    EXPECT_EQ(path[0], 0);
    RemoveRegistryKey(u"software\\x");
    EXPECT_FALSE(ReadDwordValue(u"Software\\X", u"Value", v));
}

TEST_F(PosixPlatformTest, ProfileAndPrinters) {
    EXPECT_EQ(ReadProfileInt(u"Windows", u"TransmissionRetryTimeout", 90), 90u);
    SetProfileInt(u"windows", u"transmissionretrytimeout", 30);
    EXPECT_EQ(ReadProfileInt(u"Windows", u"TransmissionRetryTimeout", 90), 30u);

    WideChar driver[8], printer[8];
    EXPECT_FALSE(ReadPrinterNames(u"P", driver, printer, 8));
    AddPrinter(u"P", u"A long driver", u"Pr");
    EXPECT_TRUE(ReadPrinterNames(u"P", driver, printer, 8));
    EXPECT_EQ(WideString(driver), u"A long ");
    EXPECT_EQ(WideString(printer), u"Pr");
    HANDLE h = OpenJobPrinter(u"P");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(ReportLastPageEjected(h, 3));
    CloseJobPrinter(h);
    ASSERT_EQ(PrinterCalls().size(), 3u);
    EXPECT_EQ(PrinterCalls()[1].jobId, 3u);
    EXPECT_EQ(OpenPrinterHandles(), 0);
    EXPECT_EQ(OpenJobPrinter(u"Q"), nullptr);
}

TEST_F(PosixPlatformTest, MessagesTakeScriptedAnswersThenTheFallback) {
    ScriptMessageAnswers({IDCANCEL});
    EXPECT_EQ(ShowMessageToUsers(u"a", u"t", 1), IDCANCEL);
    EXPECT_EQ(ShowMessageToUsers(u"b", u"t", 1), 0);  // no one there
    SetMessageFallback(MessageFallback::Always, IDOK);
    EXPECT_EQ(ShowMessageToUsers(u"c", u"t", 1), IDOK);
    ASSERT_EQ(ShownMessages().size(), 3u);
    EXPECT_EQ(ShownMessages()[2].text, u"c");
    EXPECT_EQ(ShownMessages()[2].answer, IDOK);
}

TEST_F(PosixPlatformTest, TextRoundTripsThroughUtf8) {
    const WideString texts[] = {u"", u"plain", u"ページ目", u"\U0001F600 x"};
    for (const WideString& t : texts) EXPECT_EQ(FromUtf8(ToUtf8(t)), t);
    EXPECT_EQ(ToUtf8(u"ページ"), "\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8");
    EXPECT_EQ(FromUtf8("\xFF"), u"\uFFFD");
}

// `cutmon translate` writes the port's bytes to standard output by default: a
// controller's own output must not end up among them.
TEST_F(PosixPlatformTest, AControllersOutputGoesToStandardErrorNotToStandardOutput) {
    char pattern[] = "/tmp/cutmon-platform-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string script = std::string(pattern) + "/controller";
    std::ofstream(script) << "#!/bin/sh\necho hello from the controller\nexit 2\n";
    chmod(script.c_str(), 0755);

    uint32_t exitCode = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool started = RunAsJobUser(FromUtf8("\"" + script + "\" /cutmode").c_str(), exitCode);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    unlink(script.c_str());
    rmdir(pattern);

    EXPECT_TRUE(started);
    EXPECT_EQ(exitCode, 2u);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "hello from the controller\n");
}
