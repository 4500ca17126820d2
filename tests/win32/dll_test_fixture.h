// The fixture of every test that loads the DLL: a fresh library, a fake port
// monitor that has seen nothing, and a registry without the monitor's key,
// printers or controller keys.
#pragma once

#include <gtest/gtest.h>

#include "tests/win32/dll_harness.h"
#include "tests/win32/fake_port_monitor.h"

// The controller keys of the model families, as the library opens them.
inline constexpr const wchar_t* kControllerKeys[] = {
    L"Software\\Wow6432Node\\Halvorne\\VX15B Controller",
    L"Software\\Wow6432Node\\Halvorne\\Varnelle",
    L"Software\\Wow6432Node\\Halvorne\\Varnelle for RZ52",
    L"Software\\Wow6432Node\\Halvorne\\Varnelle for VX35",
};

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
};
