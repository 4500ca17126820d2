// The spooler's printer functions: the job printer's names, and the report of
// a job's last page.
#include <windows.h>
#include <winspool.h>

#include "platform/platform.h"

namespace {

// A null source gives an empty name, and a long one is cut to units - 1 characters. The terminator
// is written in either case, so units must be at least 1.
void CopyName(const WideChar* from, WideChar* to, int32_t units) {
    int32_t i = 0;
    for (; from != nullptr && i < units - 1 && from[i] != 0; ++i) to[i] = from[i];
    to[i] = 0;
}

}  // namespace

bool ReadPrinterNames(const WideChar* printer, WideChar* driverName, WideChar* printerName,
                      int32_t units) {
    driverName[0] = 0;
    printerName[0] = 0;
    HANDLE handle = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(printer), &handle, nullptr)) return false;

    bool ok = false;
    DWORD needed = 0;
    // Asks for the size alone: with no buffer the call fails but sets needed. If it fails for
    // another reason, needed stays too small and the function returns false.
    GetPrinterW(handle, 2, nullptr, 0, &needed);
    if (needed >= sizeof(PRINTER_INFO_2W)) {
        void* buffer = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, needed);
        if (buffer != nullptr) {
            if (GetPrinterW(handle, 2, static_cast<BYTE*>(buffer), needed, &needed)) {
                const auto* info = static_cast<const PRINTER_INFO_2W*>(buffer);
                // The names are pointers into the same buffer, so they must be copied out before
                // HeapFree.
                CopyName(info->pDriverName, driverName, units);
                CopyName(info->pPrinterName, printerName, units);
                ok = true;
            }
            HeapFree(GetProcessHeap(), 0, buffer);
        }
    }
    ClosePrinter(handle);
    return ok;
}

HANDLE OpenJobPrinter(const WideChar* printer) {
    HANDLE handle = nullptr;
    if (!OpenPrinterW(const_cast<LPWSTR>(printer), &handle, nullptr)) return nullptr;
    return handle;
}

bool ReportLastPageEjected(HANDLE printer, uint32_t jobId) {
    // Level 0 with no job record sends the control command alone and changes none of the job's
    // settings.
    return SetJobW(printer, jobId, 0, nullptr, JOB_CONTROL_LAST_PAGE_EJECTED) != FALSE;
}

void CloseJobPrinter(HANDLE printer) {
    if (printer != nullptr) ClosePrinter(printer);
}
