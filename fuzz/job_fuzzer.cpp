// Whole jobs through the library's entry points, driven the way the spooler
// drives them (InitializePrintMonitor, OpenPortEx, StartDocPort, WritePort...,
// EndDocPort, ClosePort), on the fake port monitor whose every answer comes
// from the input: failed and partial writes, their error codes (cancel and
// CRC among them), the parallel port's probes and status bytes. The input also
// picks the settings, the port, the printer, the controller's verdict, the
// prompt answers, the write sizes, when allocations begin to fail and how
// many parts the stages that split a page's work over threads split it into
// (0: as the page's size decides, which for a fuzzed page is one).
//
// The job's bytes come first in the input and the choices are read from its
// end, so that a job file is a seed as it is; choices read as 0 (as from a
// run of NUL bytes at the end) take the plain path: the settings' defaults, a
// port that takes every write whole, a printer, writes of 65536 bytes and
// every prompt answered OK.
//
// Checked for every input, beyond "no crash":
// - after ClosePort nothing is held (LiveAllocationCount is back where it
//   started), no printer handle is open, no port or document is left, and
//   every port the port monitor opened was closed there;
// - the port monitor is never called under the library's lock;
// - a job without a header reaches the port as it came, as far as the port
//   took it: what a WritePort hands to the port is the start of the bytes
//   the spooler offered, and a write that succeeds counts exactly what the
//   port took (the header of a "c0"/"c1" job counts too);
// - a translated write is always reported whole and successful, unless its
//   translation could not get its memory: then it goes to the port as a job
//   without a header would;
// - a document started while another is in progress is refused with
//   ERROR_BUSY; WritePort without a document fails with
//   ERROR_INVALID_PARAMETER; a second EndDocPort touches nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/parallel.h"
#include "fuzz/fuzz_check.h"
#include "monitor/controller.h"
#include "monitor/monitor_entry.h"
#include "platform/posix/platform_control.h"
#include "tests/support/fake_port.h"

namespace {

const WideChar kRoot[] = u"System\\Monitors\\Cutmon";
const WideChar kPrinter[] = u"Cutter";
const WideChar* const kPortNames[] = {u"COM1:", u"LPT1:", u"USB001", u"FILE:", u"LPT2:", u"USB"};
const WideChar* const kDrivers[] = {u"Halvorne RZ41", u"Halvorne VX25", u"Halvorne RZ58",
                                    u"Halvorne VX35", u"Plotter 9"};
const DWORD kWriteErrors[] = {ERROR_GEN_FAILURE, ERROR_CANCELLED, ERROR_CRC,        ERROR_TIMEOUT,
                              ERROR_NOT_READY,   ERROR_SUCCESS,   ERROR_WRITE_FAULT};
const int32_t kAnswers[] = {IDOK, IDCANCEL, 0, 3};
const uint32_t kExitCodes[] = {2, 100, 0, 1, 3};

enum class FailPoint { None, BeforeOpen, BeforeStart, BeforeWrites, BeforeEnd };
enum class Ending { EndDoc, EndDocTwice, CloseMidDocument };

struct Document {
    std::string bytes;
    std::vector<size_t> writeSizes;  // cycled
    int32_t retries = 0;             // failed writes the spooler sends again
    Ending ending = Ending::EndDoc;
    bool otherPrinter = false;  // a printer that cannot be opened
    uint32_t jobId = 7;
};

struct Plan {
    int32_t portName = 0;
    FailPoint failPoint = FailPoint::None;
    int64_t failAfter = 0;
    bool busyProbe = false;  // start a document on a second port mid-document
    std::vector<Document> documents;
};

// The bytes of the header rows, in the order the write path tries them.
int32_t HeaderLength(const std::string& first, bool& translated) {
    static const char* const kTranslated[] = {"s,c1", "s,c0", "s,"};
    static const char* const kUntranslated[] = {"c1", "c0"};
    translated = false;
    for (const char* p : kTranslated) {
        if (first.compare(0, std::strlen(p), p) == 0) {
            translated = true;
            return static_cast<int32_t>(std::strlen(p));
        }
    }
    for (const char* p : kUntranslated) {
        if (first.compare(0, std::strlen(p), p) == 0) return static_cast<int32_t>(std::strlen(p));
    }
    return 0;
}

void ChooseSetting(FuzzedDataProvider& in, const WideChar* name, uint32_t most) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            break;  // absent: the default
        case 1:
            SetRegistryDword(kRoot, name, in.ConsumeIntegralInRange<uint32_t>(0, most));
            break;
        case 2:
            SetRegistryDword(kRoot, name, in.ConsumeIntegral<uint32_t>());
            break;
        default:
            SetRegistryString(kRoot, name, u"1");  // not a DWORD: read as absent
    }
}

void ChooseTimeout(FuzzedDataProvider& in, const WideChar* name) {
    if (in.ConsumeBool()) SetProfileInt(u"Windows", name, in.ConsumeIntegralInRange(0u, 300u));
}

FakeWriteStep ChooseWriteStep(FuzzedDataProvider& in) {
    FakeWriteStep s;
    s.result = in.ConsumeBool() ? FALSE : TRUE;
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            s.take = -1;
            break;
        case 1:
            s.take = 0;
            break;
        case 2:
            s.take = in.ConsumeIntegralInRange<int64_t>(1, 16);
            break;
        default:
            s.take = in.ConsumeIntegralInRange<int64_t>(0, 70000);
    }
    s.error = kWriteErrors[in.ConsumeIntegralInRange<size_t>(0, std::size(kWriteErrors) - 1)];
    s.failWhenShort = in.ConsumeBool();
    s.repeat = in.ConsumeIntegralInRange(1, 8);
    return s;
}

// The port monitor. Once its steps are used up it takes every write whole and
// reports a plotter that is ready, so that every retry loop ends.
void ChoosePort(FuzzedDataProvider& in) {
    fakePort.openResult = in.ConsumeIntegralInRange(0, 15) == 15 ? FALSE : TRUE;
    fakePort.openError = ERROR_GEN_FAILURE;
    fakePort.startDocResult = in.ConsumeIntegralInRange(0, 15) == 15 ? FALSE : TRUE;
    fakePort.startDocError = ERROR_NOT_READY;
    fakePort.capsResult = in.ConsumeBool() ? TRUE : FALSE;
    fakePort.capsWord = in.ConsumeBool() ? 0x0100 : in.ConsumeIntegral<uint16_t>();
    fakePort.negotiateResult = in.ConsumeBool() ? TRUE : FALSE;
    fakePort.writeMode = in.ConsumeBool() ? 0x0100 : in.ConsumeIntegral<uint16_t>();
    const int32_t statusSteps = in.ConsumeIntegralInRange(0, 12);
    for (int32_t i = 0; i < statusSteps; ++i) {
        FakeStatusStep s;
        s.result = in.ConsumeIntegralInRange(0, 7) == 7 ? FALSE : TRUE;
        s.status = in.ConsumeIntegral<uint8_t>();
        s.repeat = in.ConsumeIntegralInRange(1, 8);
        fakePort.statusSteps.push_back(s);
    }
    if (in.ConsumeBool()) fakePort.otherStatus.result = FALSE;  // no status: written at once
    const int32_t writeSteps = in.ConsumeIntegralInRange(0, 24);
    for (int32_t i = 0; i < writeSteps; ++i) fakePort.writeSteps.push_back(ChooseWriteStep(in));
}

void ChooseUser(FuzzedDataProvider& in) {
    std::vector<int32_t> answers(in.ConsumeIntegralInRange<size_t>(0, 8));
    for (int32_t& a : answers) a = kAnswers[in.ConsumeIntegralInRange<size_t>(0, 3)];
    ScriptMessageAnswers(answers);
    switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            SetMessageFallback(MessageFallback::Always, IDOK);
            break;
        case 1:
            SetMessageFallback(MessageFallback::Always, IDCANCEL);
            break;
        default:
            SetMessageFallback(MessageFallback::NoOne);
    }
}

void ChoosePrinterAndController(FuzzedDataProvider& in) {
    const WideChar* driver =
        kDrivers[in.ConsumeIntegralInRange<size_t>(0, std::size(kDrivers) - 1)];
    AddPrinter(kPrinter, driver, u"Cutter on desk", in.ConsumeIntegralInRange(0, 7) != 7);
    if (in.ConsumeBool()) {
        SetRegistryString(ControllerKey(ModelKindOf(driver)), u"EXENAME",
                          u"C:\\Cutter\\controller.exe");
    }
    // Never a real process: the verdict comes from the input.
    const uint32_t exitCode = in.ConsumeIntegralInRange(0, 7) == 7
                                  ? in.ConsumeIntegral<uint32_t>()
                                  : kExitCodes[in.ConsumeIntegralInRange<size_t>(0, 4)];
    SimulateController(true, in.ConsumeIntegralInRange(0, 3) != 3, exitCode);
}

size_t ChooseWriteSize(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return 65536;  // the spooler's usual size
        case 1:
            return in.ConsumeIntegralInRange<size_t>(1, 8);
        case 2:
            return in.ConsumeIntegralInRange<size_t>(1, 64);
        default:
            return in.ConsumeIntegralInRange<size_t>(1, 1024);
    }
}

Plan ChoosePlan(FuzzedDataProvider& in) {
    Plan plan;
    ChooseSetting(in, u"SortMode", 3);
    ChooseSetting(in, u"SamePoint", 40);
    ChooseSetting(in, u"SameBlock", 40);
    SetJapaneseOverride(in.ConsumeBool() ? 1 : 0);
    ChooseTimeout(in, u"DeviceNotSelectedTimeout");
    ChooseTimeout(in, u"TransmissionRetryTimeout");
    ChoosePrinterAndController(in);
    ChooseUser(in);
    ChoosePort(in);
    plan.portName = in.ConsumeIntegralInRange<int32_t>(0, std::size(kPortNames) - 1);
    plan.failPoint = static_cast<FailPoint>(in.ConsumeIntegralInRange(0, 4));
    plan.failAfter = in.ConsumeIntegralInRange<int64_t>(0, 3000);
    FailIndexAllocations(in.ConsumeBool());
    ForcePartsForTests(in.ConsumeIntegralInRange(0, 3));
    plan.busyProbe = in.ConsumeIntegralInRange(0, 7) == 7;

    plan.documents.resize(in.ConsumeIntegralInRange(1, 2));
    for (Document& d : plan.documents) {
        d.writeSizes.resize(in.ConsumeIntegralInRange<size_t>(1, 6));
        for (size_t& s : d.writeSizes) s = ChooseWriteSize(in);
        d.retries = in.ConsumeIntegralInRange(0, 3);
        d.ending = static_cast<Ending>(in.ConsumeIntegralInRange(0, 2));
        d.otherPrinter = in.ConsumeIntegralInRange(0, 15) == 15;
        d.jobId = in.ConsumeIntegral<uint32_t>();
    }
    size_t split = in.ConsumeIntegralInRange<size_t>(0, in.remaining_bytes());
    std::string job = in.ConsumeRemainingBytesAsString();
    split = std::min(split, job.size());
    if (plan.documents.size() == 1) split = job.size();
    plan.documents[0].bytes = job.substr(0, split);
    if (plan.documents.size() > 1) plan.documents[1].bytes = job.substr(split);
    return plan;
}

bool failureArmed = false;  // allocations have been told to fail in this run

void FailFrom(const Plan& plan, FailPoint point) {
    if (plan.failPoint != point) return;
    FailAllocationsAfter(plan.failAfter);
    failureArmed = true;
}

// One WritePort of the spooler's, in a buffer of its own that is gone once
// the call returns, with the checks of what reached the port.
// `skip` is the header this write begins with; `controller` says that the
// job's header asked for the controller, whose verdict may stop its output;
// `memoryMayFail` that allocations have been told to fail.
BOOL WriteOnce(const MONITOR& library, HANDLE port, const std::string& piece, size_t skip,
               bool translated, bool controller, bool memoryMayFail, DWORD& written) {
    std::vector<uint8_t> buffer(piece.begin(), piece.end());
    const size_t before = fakePort.taken.size();
    written = 0xDEADBEEF;
    const BOOL ok = library.pfnWritePort(port, buffer.empty() ? nullptr : buffer.data(),
                                         static_cast<DWORD>(buffer.size()), &written);
    const std::string reached = fakePort.taken.substr(before);
    const size_t n = piece.size();
    if (translated && !(ok && written == n)) {
        // Only a job whose translation could not get its memory goes to the
        // port as it came, with the port's own answer.
        if (!memoryMayFail) {
            std::fprintf(stderr, "translated write of %zu bytes: result %d, %u written, error %u\n",
                         n, ok, written, GetLastErrorCode());
        }
        FUZZ_CHECK(memoryMayFail);
    }
    if (translated && ok && written == n) return ok;
    FUZZ_CHECK(reached.size() <= n - skip);
    FUZZ_CHECK(piece.compare(skip, reached.size(), reached) == 0);
    if (ok) {
        // Only a job whose output was stopped (by the controller or the
        // missing controller's prompt) drops its writes, counted whole.
        const bool dropped = controller && state.job.outputState != kGoOn && reached.empty();
        FUZZ_CHECK(written == skip + reached.size() || (dropped && written == n));
    } else {
        FUZZ_CHECK(written >= skip && written <= skip + reached.size());
    }
    return ok;
}

// A document in progress is the only one: a start elsewhere is refused.
void ProbeBusy(const MONITOR& library, HANDLE port, MONITOR& table) {
    HANDLE other = nullptr;
    if (!library.pfnOpenPortEx(const_cast<WideChar*>(u"COM9:"), nullptr, &other, &table)) return;
    static BYTE docInfo[16] = {};
    FUZZ_CHECK(!library.pfnStartDocPort(other, const_cast<WideChar*>(kPrinter), 1, 1, docInfo));
    FUZZ_CHECK(GetLastErrorCode() == ERROR_BUSY);
    FUZZ_CHECK(!library.pfnStartDocPort(port, const_cast<WideChar*>(kPrinter), 1, 1, docInfo));
    FUZZ_CHECK(GetLastErrorCode() == ERROR_BUSY);
    FUZZ_CHECK(library.pfnClosePort(other));
}

// Runs one document; false when the port was closed with it still open.
bool RunDocument(const Plan& plan, const Document& doc, const MONITOR& library, HANDLE port,
                 MONITOR& table, bool last) {
    static BYTE docInfo[16] = {};
    const WideChar* printer = doc.otherPrinter ? u"Elsewhere" : kPrinter;
    FailFrom(plan, FailPoint::BeforeStart);
    if (!library.pfnStartDocPort(port, const_cast<WideChar*>(printer), doc.jobId, 1, docInfo)) {
        // No document: writes are refused and reach nothing.
        const size_t calls = fakePort.calls.size();
        DWORD written = 0;
        BYTE byte = 'x';
        FUZZ_CHECK(!library.pfnWritePort(port, &byte, 1, &written));
        FUZZ_CHECK(GetLastErrorCode() == ERROR_INVALID_PARAMETER);
        FUZZ_CHECK(fakePort.calls.size() == calls);
        return true;
    }
    if (plan.busyProbe) ProbeBusy(library, port, table);

    FailFrom(plan, FailPoint::BeforeWrites);
    bool translated = false;
    int32_t header = 0;
    size_t at = 0, k = 0;
    int32_t retries = doc.retries;
    for (bool first = true; at < doc.bytes.size(); first = false) {
        const size_t n =
            std::min(doc.writeSizes[k++ % doc.writeSizes.size()], doc.bytes.size() - at);
        const std::string piece = doc.bytes.substr(at, n);
        if (first) header = HeaderLength(piece, translated);
        DWORD written = 0;
        const size_t skip = first ? static_cast<size_t>(header) : 0;
        const BOOL ok =
            WriteOnce(library, port, piece, skip, translated, header > 0, failureArmed, written);
        at += std::min<size_t>(written, n);
        if (!ok && retries-- <= 0) break;
    }

    FailFrom(plan, FailPoint::BeforeEnd);
    if (doc.ending == Ending::CloseMidDocument && last) return false;
    const size_t before = fakePort.taken.size();
    FUZZ_CHECK(library.pfnEndDocPort(port));
    // Only a translated job has anything left to write at its end.
    if (!translated) FUZZ_CHECK(fakePort.taken.size() == before);
    if (doc.ending == Ending::EndDocTwice) {
        const size_t calls = fakePort.calls.size();
        FUZZ_CHECK(library.pfnEndDocPort(port));
        DWORD written = 0;
        BYTE byte = 'x';
        FUZZ_CHECK(!library.pfnWritePort(port, &byte, 1, &written));
        FUZZ_CHECK(GetLastErrorCode() == ERROR_INVALID_PARAMETER);
        FUZZ_CHECK(fakePort.calls.size() == calls);
    }
    return true;
}

std::string Printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        char buf[8];
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// What the run did, for the report of a broken invariant.
void Describe(const Plan& plan) {
    std::fprintf(stderr, "port %s, allocations failing from point %d after %lld\n",
                 ToUtf8(kPortNames[plan.portName]).c_str(), static_cast<int>(plan.failPoint),
                 static_cast<long long>(plan.failAfter));
    for (const Document& d : plan.documents) {
        std::string sizes;
        for (size_t n : d.writeSizes) sizes += " " + std::to_string(n);
        std::fprintf(stderr, "document (writes of%s, ending %d, %d retries): \"%s\"\n",
                     sizes.c_str(), static_cast<int>(d.ending), d.retries,
                     Printable(d.bytes).c_str());
    }
    std::fprintf(stderr, "settings %d %d %d, output state %d, aborted %d, controller runs %zu\n",
                 state.settings.sortMode, state.settings.samePoint, state.settings.sameBlock,
                 state.job.outputState, state.job.document.outputAborted, RunCommandLines().size());
    for (const FakeCall& c : fakePort.calls) {
        if (c.kind == FakeCallKind::WritePort) {
            std::fprintf(stderr, "  Write %zu bytes, took %u, result %d\n", c.bytes.size(), c.taken,
                         c.result);
        }
    }
    for (const ShownMessage& m : ShownMessages()) {
        std::fprintf(stderr, "message \"%s\" answered %d\n", Printable(ToUtf8(m.text)).c_str(),
                     m.answer);
    }
    std::fprintf(stderr, "port monitor calls: %s\nheld: %lld\n", FakeCallSummary().c_str(),
                 static_cast<long long>(LiveAllocationCount()));
}

int32_t SucceededCalls(FakeCallKind kind) {
    int32_t n = 0;
    for (const FakeCall& c : fakePort.calls) n += c.kind == kind && c.result ? 1 : 0;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetMonitorState();
    ResetPlatform();
    ResetFakePort();
    ClearAllocationFailure();
    FailIndexAllocations(false);
    ForcePartsForTests(0);
    failureArmed = false;
    UseVirtualClock();
    fakePort.lockProbe = LibraryLockHeldByThisThread;
    const int64_t baseline = LiveAllocationCount();

    FuzzedDataProvider in(data, size);
    const Plan plan = ChoosePlan(in);
    MONITOR table = FakePortTable();

    FailFrom(plan, FailPoint::BeforeOpen);
    LPMONITOREX monitor = InitializePrintMonitor(const_cast<WideChar*>(kRoot));
    FUZZ_CHECK(monitor != nullptr);
    const MONITOR& library = monitor->Monitor;
    HANDLE port = nullptr;
    const WideChar* name = kPortNames[plan.portName];
    if (library.pfnOpenPortEx(const_cast<WideChar*>(name), nullptr, &port, &table)) {
        FUZZ_CHECK(port != nullptr);
        for (size_t i = 0; i < plan.documents.size(); ++i) {
            const bool last = i + 1 == plan.documents.size();
            if (!RunDocument(plan, plan.documents[i], library, port, table, last)) break;
        }
        ClearAllocationFailure();
        FUZZ_CHECK(library.pfnClosePort(port));
    }
    ClearAllocationFailure();
    FailIndexAllocations(false);

    if (LiveAllocationCount() != baseline) Describe(plan);
    FUZZ_CHECK(LiveAllocationCount() == baseline);
    FUZZ_CHECK(OpenPrinterHandles() == 0);
    FUZZ_CHECK(state.ports.head == nullptr);
    FUZZ_CHECK(state.job.documentPort == nullptr);
    FUZZ_CHECK(SucceededCalls(FakeCallKind::OpenPort) == SucceededCalls(FakeCallKind::ClosePort));
    for (const FakeCall& c : fakePort.calls) FUZZ_CHECK(!c.lockHeld);
    return 0;
}
