// The export and the table, and the three settings as the spooler's registry
// holds them. The settings are seen where a user sees them: in the bytes that
// reach the port.
#include "tests/win32/dll_test_fixture.h"

namespace {

using EntryTest = DllTest;

TEST_F(EntryTest, ExportGivesTheTableWithTheEntriesOfALanguageMonitor) {
    const MONITOR& m = Initialize();
    ASSERT_NE(table_, nullptr);
    EXPECT_EQ(table_->dwMonitorSize, sizeof(MONITOR));
    EXPECT_EQ(m.pfnEnumPorts, nullptr);
    EXPECT_EQ(m.pfnOpenPort, nullptr);
    EXPECT_NE(m.pfnOpenPortEx, nullptr);
    EXPECT_NE(m.pfnStartDocPort, nullptr);
    EXPECT_NE(m.pfnWritePort, nullptr);
    EXPECT_NE(m.pfnReadPort, nullptr);
    EXPECT_NE(m.pfnEndDocPort, nullptr);
    EXPECT_NE(m.pfnClosePort, nullptr);
    EXPECT_EQ(m.pfnAddPort, nullptr);
    EXPECT_EQ(m.pfnAddPortEx, nullptr);
    EXPECT_EQ(m.pfnConfigurePort, nullptr);
    EXPECT_EQ(m.pfnDeletePort, nullptr);
    EXPECT_NE(m.pfnGetPrinterDataFromPort, nullptr);
    EXPECT_EQ(m.pfnSetPortTimeOuts, nullptr);
    EXPECT_EQ(m.pfnXcvOpenPort, nullptr);
    EXPECT_EQ(m.pfnXcvDataPort, nullptr);
    EXPECT_EQ(m.pfnXcvClosePort, nullptr);
}

TEST_F(EntryTest, NoRegistryPathFailsWithInvalidParameter) {
    SetLastError(0);
    EXPECT_EQ(library_.initialize(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(library_.initialize(const_cast<LPWSTR>(L"")), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(EntryTest, PortCallsReachThePortMonitorThroughTheTables) {
    const MONITOR& m = Initialize();
    HANDLE port = nullptr;
    ASSERT_TRUE(m.pfnOpenPortEx(const_cast<LPWSTR>(L"LPT1:"), const_cast<LPWSTR>(L"Cutter"), &port,
                                &portMonitor_));
    HANDLE second = nullptr;
    SetLastError(0);
    EXPECT_FALSE(m.pfnOpenPortEx(const_cast<LPWSTR>(L"lpt1:"), const_cast<LPWSTR>(L"Cutter"),
                                 &second, &portMonitor_));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));

    BYTE buffer[4] = {};
    DWORD got = 7;
    EXPECT_TRUE(m.pfnReadPort(port, buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 0u);
    BYTE status = 0;
    DWORD returned = 0;
    EXPECT_TRUE(m.pfnGetPrinterDataFromPort(port, 0x160004, nullptr, nullptr, 0,
                                            reinterpret_cast<LPWSTR>(&status), 1, &returned));
    EXPECT_EQ(status, 0x80);
    EXPECT_EQ(returned, 1u);
    // Queries by value name are not passed on.
    SetLastError(0);
    EXPECT_FALSE(m.pfnGetPrinterDataFromPort(port, 0, const_cast<LPWSTR>(L"Name"), nullptr, 0,
                                             reinterpret_cast<LPWSTR>(&status), 1, &returned));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CallLines(), (std::vector<std::string>{"OpenPort LPT1:", "ReadPort",
                                                     "GetPrinterDataFromPort 0x160004"}));
    EXPECT_TRUE(m.pfnClosePort(port));

    // A handle that is not one of the library's ports: zeroed memory as
    // large as a port entry could be, without its signature.
    uint64_t notAPort[64] = {};
    SetLastError(0);
    EXPECT_FALSE(m.pfnClosePort(notAPort));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Each row: what the monitor's key holds, and the Linux build's output for
// the same job with the settings that the library should have taken.
struct SettingsCase {
    const char* what;
    void (*store)();
    const char* expected;
};

const SettingsCase kSettingsCases[] = {
    {"no key at all", [] {}, "expected/figures.out"},
    {"a key holding none of the three", [] { SetTextValue(kMonitorKey, L"Other", L"x"); },
     "expected/figures.out"},
    {"SortMode 0", [] { SetDwordValue(kMonitorKey, L"SortMode", 0); },
     "expected/figures_sort0.out"},
    {"SortMode \"0\" as a string counts as absent",
     [] { SetTextValue(kMonitorKey, L"SortMode", L"0"); }, "expected/figures.out"},
    {"SamePoint 30 and SameBlock 0",
     [] {
         SetDwordValue(kMonitorKey, L"SamePoint", 30);
         SetDwordValue(kMonitorKey, L"SameBlock", 0);
     },
     "expected/figures_point30_block0.out"},
};

TEST_F(EntryTest, SettingsAreReadFromTheMonitorsKeyAsTheLinuxBuildTakesThem) {
    const std::string job = ReadFixture("jobs/figures.job");
    ASSERT_FALSE(job.empty());
    for (const SettingsCase& c : kSettingsCases) {
        SCOPED_TRACE(c.what);
        // The settings are read once per load of the library.
        UnloadCutmon(library_);
        DeleteKeyTree(kMonitorKey);
        c.store();
        ASSERT_TRUE(LoadCutmon(library_));
        ResetFakePort();
        DefinePrinter(L"Cutter", L"Generic Cutter");
        const MONITOR& m = Initialize();
        DocumentRun run = RunDocument(m, L"COM1:", L"Cutter", job, 65536);
        ASSERT_TRUE(run.started);
        EXPECT_EQ(fakePort.taken, ReadFixture(c.expected));
    }
}

}  // namespace
