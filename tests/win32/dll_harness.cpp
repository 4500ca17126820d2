/*
 * Finds the library beside the running test program, writes registry values and reads fixture
 * files for the tests. Registry entries outlive the call that makes them, so callers remove them
 * with DeleteKeyTree and DeletePrinters before relying on their absence. The setters use
 * RegSetKeyValueW, which creates a missing key, and their ASSERT leaves only the helper itself:
 * the test is marked failed but its caller runs on.
 */
#include "tests/win32/dll_harness.h"

#include <gtest/gtest.h>

namespace {

constexpr const wchar_t* kPrintersKey = L"System\\CurrentControlSet\\Control\\Print\\Printers";

}  // namespace

std::wstring TestProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

bool LoadCutmon(LoadedLibrary& library) {
    std::wstring path = TestProgramFolder() + L"cutmon.dll";
    library.module = LoadLibraryW(path.c_str());
    if (library.module == nullptr) return false;
    library.initialize = reinterpret_cast<LPMONITOREX(WINAPI*)(LPWSTR)>(
        reinterpret_cast<void*>(GetProcAddress(library.module, "InitializePrintMonitor")));
    // When the export is missing, the module stays loaded and recorded, so UnloadCutmon can still
    // free it.
    return library.initialize != nullptr;
}

void UnloadCutmon(LoadedLibrary& library) {
    if (library.module != nullptr) FreeLibrary(library.module);
    // Clears both pointers, so a second unload does nothing and no entry point into the freed
    // library is kept.
    library = LoadedLibrary();
}

void SetDwordValue(const wchar_t* key, const wchar_t* name, DWORD value) {
    LSTATUS status =
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, REG_DWORD, &value, sizeof value);
    ASSERT_EQ(status, ERROR_SUCCESS);
}

void SetTextValue(const wchar_t* key, const wchar_t* name, const std::wstring& text, DWORD type) {
    // The size is in bytes and includes the terminator: "RAW" is stored as (3 + 1) * 2 = 8 bytes.
    LSTATUS status = RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, type, text.c_str(),
                                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    ASSERT_EQ(status, ERROR_SUCCESS);
}

void SetUnterminatedTextValue(const wchar_t* key, const wchar_t* name, const std::wstring& text) {
    LSTATUS status = RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, REG_SZ, text.data(),
                                     static_cast<DWORD>(text.size() * sizeof(wchar_t)));
    ASSERT_EQ(status, ERROR_SUCCESS);
}

void DeleteKeyTree(const wchar_t* key) {
    // The result is ignored because deleting a key that does not exist is a normal case for the
    // callers.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
}

void DefinePrinter(const std::wstring& name, const std::wstring& driver) {
    // The name becomes one registry key, so it must not contain a backslash, which would start a
    // subkey.
    std::wstring key = std::wstring(kPrintersKey) + L"\\" + name;
    SetTextValue(key.c_str(), L"Name", name);
    SetTextValue(key.c_str(), L"Printer Driver", driver);
    SetTextValue(key.c_str(), L"Port", L"LPT1:");
    SetTextValue(key.c_str(), L"Print Processor", L"winprint");
    SetTextValue(key.c_str(), L"Datatype", L"RAW");
}

void DeletePrinters() {
    HKEY printers = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPrintersKey, 0, KEY_ALL_ACCESS, &printers) !=
        ERROR_SUCCESS) {
        return;
    }
    // With a null subkey the contents of the open key are deleted while the key itself stays.
    RegDeleteTreeW(printers, nullptr);
    RegCloseKey(printers);
}

std::string ReadFixture(const std::string& name) {
    // The name is appended without a separator, so the folder has to end with one.
    std::wstring path = CUTMON_FIXTURE_DIR;
    for (char c : name) path += static_cast<wchar_t>(c == '/' ? '\\' : c);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the next line returns an empty string.
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << "cannot open fixture " << name;
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with zero bytes, so both conditions are needed to
    // end the loop.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return bytes;
}
