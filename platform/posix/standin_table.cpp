// The registry, the profile and the printers, kept in memory.
#include <cstdlib>

#include "platform/posix/standin_state.h"

// Built on first use, so code that runs during static initialisation can already call it. The
// reference carries no lock; take HoldStandIn first and keep it while reading or writing.
StandInState& StandIn() {
    static StandInState s;
    return s;
}

// The returned object owns the lock and releases it at the end of the caller's scope. The mutex is
// not recursive: a function that holds it must not call another one that takes it, such as
// TickCount or SleepMs.
std::unique_lock<std::mutex> HoldStandIn() {
    static std::mutex lock;
    return std::unique_lock<std::mutex>(lock);
}

WideString FoldKey(const WideString& key) {
    WideString folded = key;
    for (WideChar& c : folded) {
        // Folds ASCII letters and leaves other characters alone, so names that differ in the case
        // of an accented letter stay different keys.
        if (c >= 'A' && c <= 'Z') c = WideChar(c - 'A' + 'a');
    }
    return folded;
}

namespace {

// A null pointer is looked up like an empty name, which spares the readers a check of their own.
WideString Text(const WideChar* s) {
    return s == nullptr ? WideString() : WideString(s);
}

// Copies at most units - 1 characters and then the terminator, so units must be at least 1. With
// units 4, "ABCDE" becomes "ABC".
void CopyCut(WideChar* target, int32_t units, const WideString& source) {
    size_t n = source.size() < size_t(units - 1) ? source.size() : size_t(units - 1);
    for (size_t i = 0; i < n; ++i) target[i] = source[i];
    target[n] = 0;
}

// Caller holds the stand-in's lock while it uses the value.
const RegistryValue* FindValue(const WideChar* key, const WideChar* name) {
    // Both names are folded the same way as in the setters, so lookups ignore ASCII case. The
    // result points into the map, and replacing or erasing the value under it would change or
    // invalidate it.
    auto k = StandIn().registry.find(FoldKey(Text(key)));
    if (k == StandIn().registry.end()) return nullptr;
    auto v = k->second.find(FoldKey(Text(name)));
    return v == k->second.end() ? nullptr : &v->second;
}

// Replaces each %NAME% whose variable is set with its value. Inserted text is not scanned again,
// so a percent sign inside a value stays as it is.
WideString Expand(const WideString& text) {
    WideString out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A percent sign with no partner leaves end at npos and is copied like an ordinary
        // character: "100%" comes out unchanged.
        size_t end = text[i] == '%' ? text.find('%', i + 1) : WideString::npos;
        if (end == WideString::npos) {
            out.push_back(text[i]);
            continue;
        }
        const char* value = std::getenv(ToUtf8(text.substr(i + 1, end - i - 1)).c_str());
        if (value == nullptr) {
            // An unset name stays in the text with both its percent signs.
            out.append(text.substr(i, end - i + 1));
        } else {
            out.append(FromUtf8(value));
        }
        // The loop's own increment then steps past the closing percent sign, so that sign cannot
        // open another name.
        i = end;
    }
    return out;
}

}  // namespace

void SetRegistryDword(const WideString& key, const WideString& name, uint32_t value) {
    RegistryValue v;
    v.isDword = true;
    v.dword = value;
    auto hold = HoldStandIn();
    // Creates the key when it is new and replaces an existing value whole, its type included: a
    // string stored under this name before is gone.
    StandIn().registry[FoldKey(key)][FoldKey(name)] = v;
}

void SetRegistryString(const WideString& key, const WideString& name, const WideString& value,
                       bool expandable) {
    RegistryValue v;
    v.text = value;
    v.expandable = expandable;
    auto hold = HoldStandIn();
    StandIn().registry[FoldKey(key)][FoldKey(name)] = v;
}

void RemoveRegistryKey(const WideString& key) {
    auto hold = HoldStandIn();
    // Drops the key with its values. Keys whose path merely begins with this one are separate
    // entries and stay.
    StandIn().registry.erase(FoldKey(key));
}

void SetProfileInt(const WideString& section, const WideString& key, uint32_t value) {
    auto hold = HoldStandIn();
    // The newline keeps the two parts apart: without it, section "ab" with key "c" and section "a"
    // with key "bc" would share one entry.
    StandIn().profile[FoldKey(section) + WideChar('\n') + FoldKey(key)] = value;
}

void AddPrinter(const WideString& name, const WideString& driverName, const WideString& printerName,
                bool infoReadable) {
    auto hold = HoldStandIn();
    StandIn().printers[FoldKey(name)] = StandInPrinter{driverName, printerName, infoReadable};
}

std::vector<PrinterCall> PrinterCalls() {
    auto hold = HoldStandIn();
    return StandIn().printerCalls;
}
int32_t OpenPrinterHandles() {
    auto hold = HoldStandIn();
    return StandIn().openHandles;
}

bool ReadDwordValue(const WideChar* keyPath, const WideChar* valueName, uint32_t& value) {
    auto hold = HoldStandIn();
    const RegistryValue* v = FindValue(keyPath, valueName);
    // A string value counts as missing. On false the caller's value is left untouched, so a
    // default put there beforehand survives.
    if (v == nullptr || !v->isDword) return false;
    value = v->dword;
    return true;
}

uint32_t ReadProfileInt(const WideChar* section, const WideChar* key, uint32_t defaultValue) {
    auto hold = HoldStandIn();
    auto it = StandIn().profile.find(FoldKey(Text(section)) + WideChar('\n') + FoldKey(Text(key)));
    return it == StandIn().profile.end() ? defaultValue : it->second;
}

bool ReadPrinterNames(const WideChar* printer, WideChar* driverName, WideChar* printerName,
                      int32_t units) {
    // Emptied before the lookup, so both failure paths leave terminated, empty names.
    driverName[0] = 0;
    printerName[0] = 0;
    auto hold = HoldStandIn();
    auto it = StandIn().printers.find(FoldKey(Text(printer)));
    if (it == StandIn().printers.end()) {
        SetLastErrorCode(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    // Lets a printer be known, and so openable by OpenJobPrinter, while its names cannot be read.
    if (!it->second.infoReadable) {
        SetLastErrorCode(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    CopyCut(driverName, units, it->second.driverName);
    CopyCut(printerName, units, it->second.printerName);
    return true;
}

HANDLE OpenJobPrinter(const WideChar* printer) {
    auto hold = HoldStandIn();
    if (StandIn().printers.count(FoldKey(Text(printer))) == 0) {
        SetLastErrorCode(ERROR_INVALID_PRINTER_NAME);
        return nullptr;
    }
    // Recorded after the check, so a failed open leaves neither a call record nor a counted
    // handle.
    StandIn().printerCalls.push_back({PrinterCallKind::Open, Text(printer), 0});
    StandIn().openHandles += 1;
    // The caller owns this handle and gives it back through CloseJobPrinter. It keeps the name as
    // passed in, not folded, and the later records repeat that spelling.
    return new StandInHandle{Text(printer)};
}

bool ReportLastPageEjected(HANDLE printer, uint32_t jobId) {
    auto* h = static_cast<StandInHandle*>(printer);
    if (h == nullptr) {
        SetLastErrorCode(ERROR_INVALID_HANDLE);
        return false;
    }
    auto hold = HoldStandIn();
    StandIn().printerCalls.push_back({PrinterCallKind::LastPageEjected, h->printer, jobId});
    return true;
}

void CloseJobPrinter(HANDLE printer) {
    auto* h = static_cast<StandInHandle*>(printer);
    if (h == nullptr) return;
    auto hold = HoldStandIn();
    // The record copies the name out of the handle, so it has to come before the delete. The
    // handle must not be used after this call.
    StandIn().printerCalls.push_back({PrinterCallKind::Close, h->printer, 0});
    StandIn().openHandles -= 1;
    delete h;
}

bool ReadControllerPath(const WideChar* keyPath, WideChar* path, int32_t units) {
    path[0] = 0;
    WideString text;
    {
        auto hold = HoldStandIn();
        const RegistryValue* v = FindValue(keyPath, u"EXENAME");
        if (v == nullptr || v->isDword) return false;
        // Copied or expanded while the lock is held, because v points into the registry map and
        // may not outlive the lock.
        text = v->expandable ? Expand(v->text) : v->text;
    }
    // A path that does not fit with its terminator is refused, not cut, since a shortened path
    // would name another program. With units 260, up to 259 characters pass.
    if (text.size() + 1 > size_t(units)) return false;
    CopyCut(path, units, text);
    return true;
}
