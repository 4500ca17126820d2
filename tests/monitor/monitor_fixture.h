// The common ground of the monitor tests: a clean state, the platform
// on a virtual clock with one printer, the fake port monitor, and
// helpers that drive the entry points the way the spooler does.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "monitor/job_entries.h"
#include "monitor/job_start_end.h"
#include "monitor/monitor_entry.h"
#include "monitor/port_list.h"
#include "monitor/wide_text.h"
#include "monitor/write_driver.h"
#include "platform/posix/platform_control.h"
#include "tests/support/fake_port.h"

inline const WideChar kRoot[] = u"System\\Monitors\\Cutmon";
inline const WideChar kPrinter[] = u"Cutter";

class MonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        ResetPlatform();
        ResetFakePort();
        ClearAllocationFailure();
        UseVirtualClock();
        AddPrinter(kPrinter, u"Halvorne RZ41", u"Cutter on desk");
        fakePort.lockProbe = LibraryLockHeldByThisThread;
        table = FakePortTable();
        baseline = LiveAllocationCount();
        monitor = InitializePrintMonitor(const_cast<WideChar*>(kRoot));
    }

    void TearDown() override {
        ClearAllocationFailure();
        while (state.ports.head != nullptr) ClosePort(state.ports.head);
        ResetMonitorState();
        EXPECT_EQ(LiveAllocationCount(), baseline) << "memory left behind";
        EXPECT_EQ(OpenPrinterHandles(), 0) << "printer handles left open";
        for (const FakeCall& c : fakePort.calls) {
            EXPECT_FALSE(c.lockHeld) << "port monitor called under the lock";
        }
    }

    HANDLE Open(const WideChar* name) {
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPortEx(const_cast<WideChar*>(name), nullptr, &h, &table));
        return h;
    }

    BOOL Start(HANDLE port, uint32_t jobId = 7) {
        static BYTE docInfo[16] = {};
        return StartDocPort(port, const_cast<WideChar*>(kPrinter), jobId, 1, docInfo);
    }

    // Both parallel-port probes report hardware ECP, so that a document on an
    // "LPT" port is polled.
    static void ProbesReportEcp() {
        fakePort.capsResult = TRUE;
        fakePort.capsWord = 0x0100;
        fakePort.negotiateResult = TRUE;
        fakePort.writeMode = 0x0100;
    }

    // One WritePort; returns the count written, or -1 when it failed.
    int64_t Write(HANDLE port, const std::string& bytes) {
        DWORD written = 0xDEAD;
        BOOL ok = WritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(bytes.data())),
                            static_cast<DWORD>(bytes.size()), &written);
        return ok ? int64_t{written} : -1;
    }

    MONITOR table{};
    LPMONITOREX monitor = nullptr;
    int64_t baseline = 0;
};
