// The printers, kept in memory: the Linux command names the one it prints to.
#include "platform/posix/posix_state.h"

void AddPrinter(const WideString& name, const WideString& driverName, const WideString& printerName,
                bool infoReadable) {
    auto hold = HoldPlatformState();
    PlatformState().printers[FoldKey(name)] = PosixPrinter{driverName, printerName, infoReadable};
}

bool ReadPrinterNames(const WideChar* printer, WideChar* driverName, WideChar* printerName,
                      int32_t units) {
    driverName[0] = 0;
    printerName[0] = 0;
    auto hold = HoldPlatformState();
    auto it = PlatformState().printers.find(FoldKey(Text(printer)));
    if (it == PlatformState().printers.end()) {
        SetLastErrorCode(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    if (!it->second.infoReadable) {
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    CopyCut(driverName, units, it->second.driverName);
    CopyCut(printerName, units, it->second.printerName);
    return true;
}

HANDLE OpenJobPrinter(const WideChar* printer) {
    auto hold = HoldPlatformState();
    if (PlatformState().printers.count(FoldKey(Text(printer))) == 0) {
        SetLastErrorCode(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    PlatformState().printerCalls.push_back({PrinterCallKind::Open, Text(printer), 0});
    PlatformState().openHandles += 1;
    return new PrinterHandle{Text(printer)};
}

bool ReportLastPageEjected(HANDLE printer, uint32_t jobId) {
    auto* h = static_cast<PrinterHandle*>(printer);
    if (h == nullptr) {
        SetLastErrorCode(ERROR_INVALID_HANDLE);
        return false;
    }
    auto hold = HoldPlatformState();
    PlatformState().printerCalls.push_back({PrinterCallKind::LastPageEjected, h->printer, jobId});
    return true;
}

void CloseJobPrinter(HANDLE printer) {
    auto* h = static_cast<PrinterHandle*>(printer);
    if (h == nullptr) return;
    auto hold = HoldPlatformState();
    PlatformState().printerCalls.push_back({PrinterCallKind::Close, h->printer, 0});
    PlatformState().openHandles -= 1;
    delete h;
}
