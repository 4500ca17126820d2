// The fixture of every test that loads the DLL: a fresh library, a fake port
// monitor that has seen nothing, and a registry without the monitor's key,
// printers or controller keys.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/fake_port.h"
#include "tests/win32/dll_harness.h"

// The controller keys of the model families, as the library opens them.
inline constexpr const wchar_t* kControllerKeys[] = {
    L"Software\\Wow6432Node\\Halvorne\\VX15B Controller",
    L"Software\\Wow6432Node\\Halvorne\\Varnelle",
    L"Software\\Wow6432Node\\Halvorne\\Varnelle for RZ52",
    L"Software\\Wow6432Node\\Halvorne\\Varnelle for VX35",
};

// The calls the fake port monitor saw, one line each: "OpenPort LPT1:",
// "StartDocPort 42 1", "WritePort 16" (the bytes offered), "ReadPort",
// "EndDocPort", "ClosePort", "GetPrinterDataFromPort 0x160004".
inline std::vector<std::string> CallLines() {
    std::vector<std::string> lines;
    for (const FakeCall& c : fakePort.calls) {
        switch (c.kind) {
            case FakeCallKind::OpenPort: {
                std::string name;
                for (wchar_t unit : c.name) name += static_cast<char>(unit & 0x7F);
                lines.push_back("OpenPort " + name);
                break;
            }
            case FakeCallKind::StartDocPort:
                lines.push_back("StartDocPort " + std::to_string(c.jobId) + " " +
                                std::to_string(c.level));
                break;
            case FakeCallKind::WritePort:
                lines.push_back("WritePort " + std::to_string(c.bytes.size()));
                break;
            case FakeCallKind::ReadPort:
                lines.push_back("ReadPort");
                break;
            case FakeCallKind::EndDocPort:
                lines.push_back("EndDocPort");
                break;
            case FakeCallKind::ClosePort:
                lines.push_back("ClosePort");
                break;
            case FakeCallKind::GetPrinterData: {
                char code[16];
                std::snprintf(code, sizeof code, "0x%lX", static_cast<unsigned long>(c.controlId));
                lines.push_back(std::string("GetPrinterDataFromPort ") + code);
                break;
            }
        }
    }
    return lines;
}

// The ports the fake opened and has not yet closed.
inline int OpenPortsLeft() {
    int open = 0;
    for (const FakeCall& c : fakePort.calls) {
        if (c.kind == FakeCallKind::OpenPort && c.result) ++open;
        if (c.kind == FakeCallKind::ClosePort) --open;
    }
    return open;
}

class DllTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetFakePort();
        DeleteKeyTree(kMonitorKey);
        for (const wchar_t* key : kControllerKeys) DeleteKeyTree(key);
        DeletePrinters();
        ASSERT_TRUE(LoadCutmon(library_)) << "cutmon.dll or its export not found";
    }
    void TearDown() override {
        UnloadCutmon(library_);
        DeleteKeyTree(kMonitorKey);
        for (const wchar_t* key : kControllerKeys) DeleteKeyTree(key);
        DeletePrinters();
    }

    // InitializePrintMonitor with the monitor's key; fails the test on null.
    const MONITOR& Initialize() {
        table_ = library_.initialize(const_cast<LPWSTR>(kMonitorKey));
        EXPECT_NE(table_, nullptr);
        static const MONITOR none = {};
        return table_ != nullptr ? table_->Monitor : none;
    }

    LoadedLibrary library_;
    LPMONITOREX table_ = nullptr;
    // The fake port monitor's table, to hand to OpenPortEx.
    MONITOR portMonitor_ = FakePortTable();
};
