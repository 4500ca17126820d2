// Loads cutmon.dll the way the spooler does and drives it through the table
// that InitializePrintMonitor returns; sets up the registry entries the
// library and Wine's spooler functions read; reads the job and expected-output
// files. Every test loads the library afresh, so each starts from the state a
// newly loaded library has.
#pragma once

#include <windows.h>
#include <winsplp.h>

#include <string>
#include <vector>

#include "tests/win32/document_run.h"

// The monitor's own key below HKEY_LOCAL_MACHINE, as the spooler would pass it.
inline constexpr const wchar_t* kMonitorKey =
    L"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\cutmon test";

struct LoadedLibrary {
    HMODULE module = nullptr;
    LPMONITOREX(WINAPI* initialize)(LPWSTR) = nullptr;
};

// LoadLibraryW on the cutmon.dll beside the test program, then GetProcAddress.
bool LoadCutmon(LoadedLibrary& library);
void UnloadCutmon(LoadedLibrary& library);

// The folder of the test program, with a trailing backslash.
std::wstring TestProgramFolder();

// Registry helpers, all below HKEY_LOCAL_MACHINE; failures fail the test.
void SetDwordValue(const wchar_t* key, const wchar_t* name, DWORD value);
void SetTextValue(const wchar_t* key, const wchar_t* name, const std::wstring& text,
                  DWORD type = REG_SZ);
// A string value stored without its terminator, as the registry allows.
void SetUnterminatedTextValue(const wchar_t* key, const wchar_t* name, const std::wstring& text);
void DeleteKeyTree(const wchar_t* key);

// A printer defined the way Wine's spooler functions find it: a key under the
// spooler's Printers key with its name, driver, port, print processor and
// data type.
void DefinePrinter(const std::wstring& name, const std::wstring& driver);
void DeletePrinters();

// The bytes of a file in the folder of job and expected-output files.
std::string ReadFixture(const std::string& name);
