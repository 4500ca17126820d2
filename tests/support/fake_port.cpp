#include "tests/support/fake_port.h"

#include <cstring>

#include "platform/parallel_port.h"

FakePort fakePort;

namespace {

// Steps are used from the front, each for as many calls as its repeat says, and other answers once
// they run out. With repeats of 2 and 1, calls 1 and 2 get the first step, call 3 the second, and
// call 4 gets other.
template <typename Step>
Step NextStep(std::vector<Step>& steps, const Step& other) {
    while (!steps.empty() && steps.front().repeat <= 0) steps.erase(steps.begin());
    if (steps.empty()) return other;
    // Copied first, because the erase below may destroy the element.
    Step s = steps.front();
    if (--steps.front().repeat <= 0) steps.erase(steps.begin());
    return s;
}

FakeCall Begin(FakeCallKind kind) {
    FakeCall c{};
    c.kind = kind;
    c.tick = TickCount();
    c.lockHeld = fakePort.lockProbe != nullptr && fakePort.lockProbe();
    return c;
}

// The error code is set last so that recording the call cannot change it; on success the code is
// left alone.
BOOL Finish(FakeCall c, BOOL result, DWORD error) {
    c.result = result;
    fakePort.calls.push_back(c);
    if (!result) SetLastErrorCode(error);
    return result;
}

// A string cannot be built from a null pointer, so null is recorded as empty.
FakeText Text(const WideChar* s) {
    return s == nullptr ? FakeText() : FakeText(s);
}

BOOL WINAPI FakeOpenPort(LPWSTR name, PHANDLE handle) {
    FakeCall c = Begin(FakeCallKind::OpenPort);
    c.name = Text(name);
    if (fakePort.openResult && handle != nullptr) *handle = fakePort.handle;
    return Finish(c, fakePort.openResult, fakePort.openError);
}

BOOL WINAPI FakeStartDocPort(HANDLE, LPWSTR printer, DWORD jobId, DWORD level, LPBYTE) {
    FakeCall c = Begin(FakeCallKind::StartDocPort);
    c.name = Text(printer);
    c.jobId = jobId;
    c.level = level;
    return Finish(c, fakePort.startDocResult, fakePort.startDocError);
}

BOOL WINAPI FakeWritePort(HANDLE, LPBYTE data, DWORD length, LPDWORD written) {
    FakeCall c = Begin(FakeCallKind::WritePort);
    if (data != nullptr) c.bytes.assign(reinterpret_cast<const char*>(data), length);
    FakeWriteStep s = NextStep(fakePort.writeSteps, fakePort.otherWrites);
    // A negative take accepts everything, and one above length is cut to it. For 100 bytes and a
    // take of 40, the record keeps all 100, only 40 are appended to fakePort.taken, and
    // failWhenShort turns the result to FALSE.
    DWORD take = s.take < 0 ? length : static_cast<DWORD>(s.take);
    if (take > length) take = length;
    c.taken = take;
    if (data != nullptr) fakePort.taken.append(reinterpret_cast<const char*>(data), take);
    if (written != nullptr) *written = take;
    BOOL result = s.failWhenShort && take < length ? FALSE : s.result;
    return Finish(c, result, s.error);
}

BOOL WINAPI FakeReadPort(HANDLE, LPBYTE, DWORD, LPDWORD read) {
    FakeCall c = Begin(FakeCallKind::ReadPort);
    if (read != nullptr) *read = 0;
    return Finish(c, TRUE, 0);
}

BOOL WINAPI FakeEndDocPort(HANDLE) {
    return Finish(Begin(FakeCallKind::EndDocPort), TRUE, 0);
}

BOOL WINAPI FakeClosePort(HANDLE) {
    return Finish(Begin(FakeCallKind::ClosePort), TRUE, 0);
}

BOOL WINAPI FakeGetPrinterData(HANDLE, DWORD controlId, LPWSTR, LPWSTR in, DWORD inSize, LPWSTR out,
                               DWORD outSize, LPDWORD returned) {
    FakeCall c = Begin(FakeCallKind::GetPrinterData);
    c.controlId = controlId;
    if (in != nullptr) c.bytes.assign(reinterpret_cast<const char*>(in), inSize);
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    BOOL result = FALSE;
    DWORD given = 0;
    if (controlId == kParGetDeviceCaps && outSize >= 2 && bytes != nullptr) {
        result = fakePort.capsResult;
        std::memcpy(bytes, &fakePort.capsWord, 2);
        given = 2;
    } else if (controlId == kParNegotiate && outSize >= 4 && bytes != nullptr) {
        result = fakePort.negotiateResult;
        uint16_t modes[2] = {kParEcpHardware, fakePort.writeMode};
        std::memcpy(bytes, modes, 4);
        given = 4;
    } else if (controlId == kParQueryStatus && outSize >= 1 && bytes != nullptr) {
        FakeStatusStep s = NextStep(fakePort.statusSteps, fakePort.otherStatus);
        result = s.result;
        bytes[0] = s.status;
        given = 1;
    }
    if (returned != nullptr) *returned = result ? given : 0;
    return Finish(c, result, ERROR_INVALID_PARAMETER);
}

const char* KindName(FakeCallKind k) {
    switch (k) {
        case FakeCallKind::OpenPort:
            return "OpenPort";
        case FakeCallKind::StartDocPort:
            return "StartDoc";
        case FakeCallKind::WritePort:
            return "Write";
        case FakeCallKind::ReadPort:
            return "Read";
        case FakeCallKind::EndDocPort:
            return "EndDoc";
        case FakeCallKind::ClosePort:
            return "ClosePort";
        case FakeCallKind::GetPrinterData:
            return "Data";
    }
    return "?";
}

}  // namespace

void ResetFakePort() {
    fakePort = FakePort{};
}

// Entries not set here stay null.
MONITOR FakePortTable() {
    MONITOR m{};
    m.pfnOpenPort = FakeOpenPort;
    m.pfnStartDocPort = FakeStartDocPort;
    m.pfnWritePort = FakeWritePort;
    m.pfnReadPort = FakeReadPort;
    m.pfnEndDocPort = FakeEndDocPort;
    m.pfnClosePort = FakeClosePort;
    m.pfnGetPrinterDataFromPort = FakeGetPrinterData;
    return m;
}

std::vector<FakeCall> FakeCallsOf(FakeCallKind kind) {
    std::vector<FakeCall> out;
    for (const FakeCall& c : fakePort.calls) {
        if (c.kind == kind) out.push_back(c);
    }
    return out;
}

// An open, one write and a close give "OpenPort Write ClosePort".
std::string FakeCallSummary() {
    std::string s;
    for (const FakeCall& c : fakePort.calls) {
        if (!s.empty()) s += ' ';
        s += KindName(c.kind);
    }
    return s;
}
