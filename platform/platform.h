// The seam between the engine and the operating system. Everything the monitor
// reaches beyond the C++ standard library goes through this header.
//
// Half one is the spooler's ABI: the types, records and error values that the
// spooler and the port monitor below share with us. On Windows they are the
// platform's own; elsewhere they are defined here with the same fields in the
// same order and the same values, so that the engine and its tests read alike
// on both.
//
// Half two is the narrow operations, in the engine's own terms. platform/win32/
// makes the platform's calls for the DLL; platform/posix/ makes them for the
// Linux command, with the settings and printers the command states in memory
// (platform/posix/posix_platform.h) and the tests' controls
// (platform/posix/platform_control.h). CMake links exactly one.
//
// The parallel-port requests that the engine passes to the port monitor, and
// that the ports below answer, are in platform/parallel_port.h.
#pragma once

// The engine's reading, store, ordering and emission (common/, translate/,
// paths/, emit/) are built with CUTMON_NO_PLATFORM: they reach the port through
// monitor/flush_output.h and nothing of the system, and the build says so at
// once when one of them starts to.
#ifdef CUTMON_NO_PLATFORM
#error "this part of the engine does not reach the platform: include monitor/flush_output.h"
#endif

#include <cstdint>

#include "common/text.h"

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
// Each of these headers builds on the one before.
// clang-format off
#include <windows.h>
#include <winspool.h>
#include <winsplp.h>
// clang-format on

#else  // !_WIN32

// ---- The spooler's ABI, as the platform defines it -------------------------
#define WINAPI

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LPBYTE = BYTE*;
using PBYTE = BYTE*;
using LPDWORD = DWORD*;
using PDWORD = DWORD*;
using HANDLE = void*;
using PHANDLE = HANDLE*;
using HWND = void*;
using LPWSTR = WideChar*;
using LPCWSTR = const WideChar*;
using ACCESS_MASK = DWORD;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
using LPCOMMTIMEOUTS = COMMTIMEOUTS*;

// The port monitor's table of entry points, in the platform's order.
struct MONITOR {
    BOOL(WINAPI* pfnEnumPorts)
    (LPWSTR pName, DWORD Level, LPBYTE pPorts, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
    BOOL(WINAPI* pfnOpenPort)(LPWSTR pName, PHANDLE pHandle);
    BOOL(WINAPI* pfnOpenPortEx)
    (LPWSTR pPortName, LPWSTR pPrinterName, PHANDLE pHandle, MONITOR* pMonitor);
    BOOL(WINAPI* pfnStartDocPort)
    (HANDLE hPort, LPWSTR pPrinterName, DWORD JobId, DWORD Level, LPBYTE pDocInfo);
    BOOL(WINAPI* pfnWritePort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuf, LPDWORD pcbWritten);
    BOOL(WINAPI* pfnReadPort)(HANDLE hPort, LPBYTE pBuffer, DWORD cbBuffer, LPDWORD pcbRead);
    BOOL(WINAPI* pfnEndDocPort)(HANDLE hPort);
    BOOL(WINAPI* pfnClosePort)(HANDLE hPort);
    BOOL(WINAPI* pfnAddPort)(LPWSTR pName, HWND hWnd, LPWSTR pMonitorName);
    BOOL(WINAPI* pfnAddPortEx)(LPWSTR pName, DWORD Level, LPBYTE lpBuffer, LPWSTR lpMonitorName);
    BOOL(WINAPI* pfnConfigurePort)(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
    BOOL(WINAPI* pfnDeletePort)(LPWSTR pName, HWND hWnd, LPWSTR pPortName);
    BOOL(WINAPI* pfnGetPrinterDataFromPort)
    (HANDLE hPort, DWORD ControlID, LPWSTR pValueName, LPWSTR lpInBuffer, DWORD cbInBuffer,
     LPWSTR lpOutBuffer, DWORD cbOutBuffer, LPDWORD lpcbReturned);
    BOOL(WINAPI* pfnSetPortTimeOuts)(HANDLE hPort, LPCOMMTIMEOUTS lpCTO, DWORD reserved);
    BOOL(WINAPI* pfnXcvOpenPort)(LPCWSTR pszObject, ACCESS_MASK GrantedAccess, PHANDLE phXcv);
    DWORD(WINAPI* pfnXcvDataPort)
    (HANDLE hXcv, LPCWSTR pszDataName, PBYTE pInputData, DWORD cbInputData, PBYTE pOutputData,
     DWORD cbOutputData, PDWORD pcbOutputNeeded);
    BOOL(WINAPI* pfnXcvClosePort)(HANDLE hXcv);
};
using LPMONITOR = MONITOR*;

struct MONITOREX {
    DWORD dwMonitorSize;
    MONITOR Monitor;
};
using LPMONITOREX = MONITOREX*;

// Error codes with the platform's values.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_CRC = 23;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_LEVEL = 124;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;
constexpr DWORD ERROR_INVALID_PRINT_MONITOR = 3007;

// Message-box styles and answers.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ICONHAND = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
constexpr uint32_t MB_SETFOREGROUND = 0x10000;
constexpr int32_t IDOK = 1;
constexpr int32_t IDCANCEL = 2;

#endif  // !_WIN32

// ---- Narrow operations, in the engine's terms ------------------------------
//
// Every operation is safe to call from any spooler thread, also from several
// at once: on Windows each is made of platform calls that are safe across
// threads and keeps nothing between calls; the POSIX platform keeps its
// tables under a lock of its own, which it never holds while it waits (a
// sleep, a user's answer, a child process), so that one thread's wait holds
// up no other. The last-error code is the calling thread's own. The
// exceptions are the load-time operations at the end (creating and deleting
// the lock, the load hooks), which the loader calls once, before any other
// and after the last. None of them allocates through AllocateMemory; failures
// are reported by the result, with the thread's last-error code as the
// platform leaves it unless said otherwise.

// Reads the value `valueName` of the key `keyPath` below HKEY_LOCAL_MACHINE
// (opened with KEY_READ). Returns true and stores it in `value` only when the
// key opens, the type-and-size query succeeds, the type is REG_DWORD and the
// value can be read; a value of any other type counts as absent and `value` is
// then left unchanged. The key is closed before returning.
bool ReadDwordValue(const WideChar* keyPath, const WideChar* valueName, uint32_t& value);

// The integer `key` of the profile section `section` (GetProfileIntW), or
// `defaultValue` when the profile holds no such key.
uint32_t ReadProfileInt(const WideChar* section, const WideChar* key, uint32_t defaultValue);

// Reads the level-2 information of the printer named `printer` (a handle opened
// by name with no defaults, a size query, a zero-filled buffer of that size,
// the buffer freed and the handle closed before returning) and copies its
// driver name into `driverName` and its printer name into `printerName`, each
// a buffer of `units` UTF-16 units (units >= 1). A name longer than units - 1
// is cut at units - 1 units; both are always terminated. Returns false when the
// printer cannot be opened or its information cannot be read: then both
// buffers hold the empty string.
bool ReadPrinterNames(const WideChar* printer, WideChar* driverName, WideChar* printerName,
                      int32_t units);

// Opens a printer handle on `printer` by name, with no defaults, for the job's
// report at its end. Returns null when the printer cannot be opened (the
// last-error code is that of the failed open).
HANDLE OpenJobPrinter(const WideChar* printer);

// Tells the spooler that the last page of job `jobId` has left the library:
// SetJobW(printer, jobId, level 0, no data, JOB_CONTROL_LAST_PAGE_EJECTED).
// The result is that of the call; callers do not depend on it.
bool ReportLastPageEjected(HANDLE printer, uint32_t jobId);

// Closes a handle from OpenJobPrinter. A null handle is ignored.
void CloseJobPrinter(HANDLE printer);

// Opens `keyPath` below HKEY_LOCAL_MACHINE with KEY_READ in the registry's
// default view and reads its value "EXENAME", of any type, into `path` of
// `units` UTF-16 units. Returns true only when the key opens and the value was
// read whole with its terminator inside the buffer (a value too long for the
// buffer fails); an expandable string has its environment variables expanded.
// On failure `path` holds the empty string. The key is closed before returning.
bool ReadControllerPath(const WideChar* keyPath, WideChar* path, int32_t units);

// Starts `commandLine` as a new process running as the job's user (the calling
// thread's token, else the process's), with no application name: the program
// is the first item of the line, split by the platform's command-line rules.
// Waits without a time limit for the process to wait for input (a program that
// never does, such as a console program, is not a failure) and then to exit.
// Returns true with its exit code in `exitCode`, or false when it could not be
// started (the token could not be had, or the process could not be created);
// `exitCode` is then left unchanged.
bool RunAsJobUser(const WideChar* commandLine, uint32_t& exitCode);

// Shows `text` with the caption `title` and the message-box `style` (its
// buttons and icon) to each interactive user in turn, waiting without a time
// limit for each answer, and returns the last answer: IDOK (1), IDCANCEL (2),
// or another of the platform's answer codes. When the users cannot be listed,
// a message box owned by the desktop is shown instead. When no user is there to
// answer, returns 0, which every caller takes as a refusal.
int32_t ShowMessageToUsers(const WideChar* text, const WideChar* title, uint32_t style);

// Milliseconds since an arbitrary start, as an unsigned 32-bit count that
// wraps; only differences of two readings mean anything.
uint32_t TickCount();

// Blocks the calling thread for `ms` milliseconds.
void SleepMs(uint32_t ms);

// The calling thread's last-error code, as the spooler reads it.
uint32_t GetLastErrorCode();
void SetLastErrorCode(uint32_t code);

// True when the primary language (low 10 bits) of the system default language
// is Japanese (0x11).
bool SystemLanguageIsJapanese();

// The library's one re-entrant lock (a critical section on Windows). Created
// when the library is loaded and deleted when it is unloaded; a thread that
// holds it may enter it again and leaves it as often as it entered. Entering
// and leaving it order memory as a mutex does: what one thread wrote before
// leaving, the next to enter sees.
void CreateLibraryLock();
void DeleteLibraryLock();
void EnterLibraryLock();
void LeaveLibraryLock();

// Load-time hooks: the library needs no notice of threads starting and ending
// (`module` is the library's own module handle), and the platform's common
// controls are initialised (InitCommonControls, then InitCommonControlsEx with
// ICC_STANDARD_CLASSES). Both are no-ops where the platform has neither.
void DisableThreadNotices(HANDLE module);
void InitCommonControlsAtLoad();
