// The entry points called from many spooler threads at once, one per port:
// ports opened and closed, documents started (one in progress at a time across
// all ports, the others refused with ERROR_BUSY), written in pieces, ended or
// dropped by a close. Built to run under ThreadSanitizer too, so the port
// monitor below shares nothing between threads: each port answers only the
// thread that opened it. A port monitor guarded by a lock of its own would
// order the threads at every call and hide the library's races from the
// sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "monitor/controller.h"
#include "monitor/job_start_end.h"
#include "monitor/monitor_entry.h"
#include "monitor/port_list.h"
#include "monitor/write_driver.h"
#include "platform/posix/platform_control.h"

namespace {

const WideChar kRoot[] = u"System\\Monitors\\Cutmon";
const WideChar kPrinter[] = u"Cutter";

// One port as the port monitor sees it. Only the thread that opened it calls
// it (the library starts no thread of its own), so it takes no lock.
struct ThreadPort {
    std::thread::id owner;
    int64_t takeAtMost = -1;  // bytes a WritePort takes at most; -1: all offered
    std::string taken;        // since the last StartDocPort
    int32_t openCount = 0;    // OpenPort calls not yet closed
    bool inDocument = false;  // StartDocPort not yet ended or closed
    std::vector<std::string> faults;
};

// The port the next OpenPort of this thread hands out.
thread_local ThreadPort* portToOpen = nullptr;

// Relaxed on purpose: counting must not order the threads for the sanitizer.
std::atomic<int32_t> documentsAtPorts{0};
std::atomic<int32_t> mostDocumentsAtPorts{0};
std::atomic<int32_t> callsFromAnotherThread{0};

ThreadPort* Called(HANDLE handle, const char* what) {
    auto* port = static_cast<ThreadPort*>(handle);
    if (port->owner != std::this_thread::get_id()) {
        callsFromAnotherThread.fetch_add(1, std::memory_order_relaxed);
    } else if (LibraryLockHeldByThisThread()) {
        port->faults.push_back(std::string(what) + " called under the library lock");
    }
    return port;
}

void DocumentBegins() {
    int32_t now = documentsAtPorts.fetch_add(1, std::memory_order_relaxed) + 1;
    int32_t most = mostDocumentsAtPorts.load(std::memory_order_relaxed);
    while (now > most &&
           !mostDocumentsAtPorts.compare_exchange_weak(most, now, std::memory_order_relaxed)) {
    }
}

BOOL WINAPI ThreadOpenPort(LPWSTR, PHANDLE handle) {
    ThreadPort* port = portToOpen;
    if (port == nullptr || handle == nullptr) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Called(port, "OpenPort")->openCount += 1;
    *handle = port;
    return TRUE;
}

BOOL WINAPI ThreadStartDocPort(HANDLE handle, LPWSTR, DWORD, DWORD, LPBYTE) {
    ThreadPort* port = Called(handle, "StartDocPort");
    if (port->inDocument) port->faults.push_back("StartDocPort while a document is open");
    port->inDocument = true;
    port->taken.clear();
    DocumentBegins();
    return TRUE;
}

BOOL WINAPI ThreadWritePort(HANDLE handle, LPBYTE data, DWORD length, LPDWORD written) {
    ThreadPort* port = Called(handle, "WritePort");
    if (!port->inDocument) port->faults.push_back("WritePort outside a document");
    DWORD take = length;
    if (port->takeAtMost >= 0 && take > port->takeAtMost) take = DWORD(port->takeAtMost);
    port->taken.append(reinterpret_cast<const char*>(data), take);
    *written = take;
    return TRUE;
}

BOOL WINAPI ThreadReadPort(HANDLE handle, LPBYTE, DWORD, LPDWORD read) {
    Called(handle, "ReadPort");
    *read = 0;
    return TRUE;
}

BOOL WINAPI ThreadEndDocPort(HANDLE handle) {
    ThreadPort* port = Called(handle, "EndDocPort");
    if (!port->inDocument) port->faults.push_back("EndDocPort without a document");
    port->inDocument = false;
    documentsAtPorts.fetch_sub(1, std::memory_order_relaxed);
    return TRUE;
}

BOOL WINAPI ThreadClosePort(HANDLE handle) {
    ThreadPort* port = Called(handle, "ClosePort");
    port->openCount -= 1;
    if (port->inDocument) {
        port->inDocument = false;
        documentsAtPorts.fetch_sub(1, std::memory_order_relaxed);
    }
    return TRUE;
}

// No parallel-port probe succeeds: "LPT" ports are of the other kind.
BOOL WINAPI ThreadPrinterData(HANDLE handle, DWORD, LPWSTR, LPWSTR, DWORD, LPWSTR, DWORD,
                              LPDWORD returned) {
    Called(handle, "GetPrinterDataFromPort");
    if (returned != nullptr) *returned = 0;
    SetLastErrorCode(ERROR_INVALID_PARAMETER);
    return FALSE;
}

MONITOR ThreadPortTable() {
    MONITOR m{};
    m.pfnOpenPort = ThreadOpenPort;
    m.pfnStartDocPort = ThreadStartDocPort;
    m.pfnWritePort = ThreadWritePort;
    m.pfnReadPort = ThreadReadPort;
    m.pfnEndDocPort = ThreadEndDocPort;
    m.pfnClosePort = ThreadClosePort;
    m.pfnGetPrinterDataFromPort = ThreadPrinterData;
    return m;
}

std::string Squares(int32_t count) {
    std::string s;
    for (int32_t i = 0; i < count; ++i) {
        const std::string x = std::to_string((i * 7919) % 20000), y = std::to_string(i * 300);
        s += "M" + x + "," + y + "\nD" + x + "," + y + "," + x + "9," + y + "," + x + "9," + y +
             "9," + x + "," + y + "9," + x + "," + y + "\n";
    }
    return s;
}

struct StressJob {
    const char* what;
    std::string bytes;
};

// Every kind of job: translated with and without page ends, with and without
// the controller, and passed through with and without it.
const std::vector<StressJob>& Jobs() {
    static const std::vector<StressJob> jobs = {
        {"translated", "s,H\nJ1\n" + Squares(40) + "J2\nW6000,2000,1000,0,0,3600\nH\n"},
        {"translated pages", "s,H\n" + Squares(6) + "TT0\n" + Squares(9) + "TT0\n" + Squares(3)},
        {"controller, translated", "s,c1H\n" + Squares(12) + "H\n"},
        {"passed through", "IN;SP1;" + std::string(1500, 'x') + "PU0,0;PD100,100;"},
        {"controller, passed through", "c0IN;" + Squares(10)},
    };
    return jobs;
}

WideString PortName(int32_t index) {
    const char* kinds[] = {"COM", "USB00", "LPT"};
    std::string name = std::string(kinds[index % 3]) + std::to_string(index + 1);
    if (index % 3 != 1) name += ":";
    return FromUtf8(name);
}

BOOL Start(HANDLE port, uint32_t jobId) {
    static BYTE docInfo[16] = {};
    return StartDocPort(port, const_cast<WideChar*>(kPrinter), jobId, 1, docInfo);
}

// Writes bytes [0, upTo) of `job` as the spooler does: the first write holds
// the header whole, and the rest of a write the port took only in part is
// offered again. Returns an empty string, or what went wrong.
std::string WriteJob(HANDLE port, const std::string& job, size_t upTo, std::mt19937& random) {
    size_t at = 0;
    while (at < upTo) {
        size_t n = at == 0 ? 4 + random() % 60 : 1 + random() % 97;
        n = std::min(n, upTo - at);
        DWORD written = 0;
        if (!WritePort(port, reinterpret_cast<LPBYTE>(const_cast<char*>(job.data() + at)), DWORD(n),
                       &written)) {
            return "WritePort failed with " + std::to_string(GetLastErrorCode());
        }
        if (written == 0 || written > n) return "WritePort wrote " + std::to_string(written);
        at += written;
    }
    return "";
}

class ThreadStressTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        ResetPlatform();
        ClearAllocationFailure();
        UseVirtualClock();  // the controller's pause is not waited
        AddPrinter(kPrinter, u"Halvorne RZ41", u"Cutter on desk");
        SetMessageFallback(MessageFallback::Always, IDOK);
        SimulateController(true, true, 2);
        SetRegistryString(ControllerKey(ModelKindOf(u"Halvorne RZ41")), u"EXENAME",
                          u"C:\\controller.exe");
        documentsAtPorts = 0;
        mostDocumentsAtPorts = 0;
        callsFromAnotherThread = 0;
        table = ThreadPortTable();
        baseline = LiveAllocationCount();
        ASSERT_NE(InitializePrintMonitor(const_cast<WideChar*>(kRoot)), nullptr);
    }

    void TearDown() override {
        EXPECT_EQ(state.ports.head, nullptr) << "ports left open";
        EXPECT_EQ(state.job.documentPort, nullptr) << "a document left in progress";
        ResetMonitorState();
        EXPECT_EQ(LiveAllocationCount(), baseline) << "memory left behind";
        EXPECT_EQ(OpenPrinterHandles(), 0) << "printer handles left open";
        EXPECT_EQ(documentsAtPorts.load(), 0);
        EXPECT_EQ(callsFromAnotherThread.load(), 0) << "a port called from another thread";
    }

    // What the port receives for `job` written whole, on this thread alone.
    std::string Reference(const std::string& job) {
        ThreadPort port;
        port.owner = std::this_thread::get_id();
        portToOpen = &port;
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPortEx(const_cast<WideChar*>(u"REF:"), nullptr, &h, &table));
        EXPECT_TRUE(Start(h, 1));
        DWORD written = 0;
        EXPECT_TRUE(WritePort(h, reinterpret_cast<LPBYTE>(const_cast<char*>(job.data())),
                              DWORD(job.size()), &written));
        EXPECT_TRUE(EndDocPort(h));
        EXPECT_TRUE(ClosePort(h));
        portToOpen = nullptr;
        return port.taken;
    }

    MONITOR table{};
    int64_t baseline = 0;
};

constexpr int32_t kThreads = 8;
constexpr int32_t kDocumentsEach = 12;
// Refusals a thread may meet before it counts as starved.
constexpr int64_t kAttemptLimit = 5'000'000;

struct WorkerResult {
    int32_t accepted = 0;
    int32_t refused = 0;
    int32_t dropped = 0;
    int32_t neighbourOpened = 0;
    std::vector<std::string> faults;
};

void Work(int32_t index, MONITOR table, const std::vector<std::string>& expected, WorkerResult& r) {
    ThreadPort own, probe;
    own.owner = probe.owner = std::this_thread::get_id();
    own.takeAtMost = index % 2 == 0 ? 5 : -1;  // some ports take a few bytes a call
    const WideString name = PortName(index);
    const WideString neighbour = PortName((index + 1) % kThreads);
    std::mt19937 random(uint32_t(index) + 1);
    uint32_t jobId = uint32_t(index) * 1000;
    int64_t attempts = 0;
    auto fault = [&](const std::string& what) { r.faults.push_back(ToUtf8(name) + ": " + what); };
    auto error = [] { return std::to_string(GetLastErrorCode()); };

    while (r.accepted < kDocumentsEach && attempts < kAttemptLimit) {
        // The neighbour may hold this name for a moment: then it is busy.
        HANDLE h = nullptr;
        portToOpen = &own;
        while (!OpenPortEx(const_cast<WideChar*>(name.c_str()), nullptr, &h, &table)) {
            if (GetLastErrorCode() != ERROR_BUSY) fault("OpenPortEx failed with " + error());
            if (++attempts >= kAttemptLimit) return;
            std::this_thread::yield();
        }
        HANDLE closed = nullptr;
        for (int32_t documents = 0;
             documents < 3 && r.accepted < kDocumentsEach && attempts < kAttemptLimit;) {
            ++attempts;
            const size_t job = random() % expected.size();
            if (!Start(h, ++jobId)) {
                if (GetLastErrorCode() != ERROR_BUSY) fault("StartDocPort failed with " + error());
                ++r.refused;
                // A refused port has no document: writes are refused and an
                // end touches nothing.
                DWORD written = 0;
                BYTE byte = 'x';
                if (WritePort(h, &byte, 1, &written) ||
                    GetLastErrorCode() != ERROR_INVALID_PARAMETER)
                    fault("WritePort without a document not refused");
                if (!EndDocPort(h)) fault("EndDocPort without a document failed");
                // Open the neighbour's name: it is open (busy) or it opens.
                HANDLE other = nullptr;
                portToOpen = &probe;
                if (OpenPortEx(const_cast<WideChar*>(neighbour.c_str()), nullptr, &other, &table)) {
                    ++r.neighbourOpened;
                    if (!ClosePort(other)) fault("ClosePort of the neighbour's name failed");
                } else if (GetLastErrorCode() != ERROR_BUSY) {
                    fault("OpenPortEx of the neighbour's name failed with " + error());
                }
                std::this_thread::yield();
                continue;
            }
            ++documents;
            const std::string& bytes = Jobs()[job].bytes;
            const bool drop = random() % 6 == 0;
            std::string problem =
                WriteJob(h, bytes, drop ? bytes.size() / 2 : bytes.size(), random);
            if (!problem.empty()) fault(std::string(Jobs()[job].what) + ": " + problem);
            if (expected[job].compare(0, own.taken.size(), own.taken) != 0) {
                fault(std::string(Jobs()[job].what) + ": the port got bytes of no such job");
            }
            if (drop) {
                // Closed mid-document: the document is dropped.
                if (!ClosePort(h)) fault("ClosePort mid-document failed");
                closed = h;
                h = nullptr;
                ++r.dropped;
                break;
            }
            if (!EndDocPort(h)) fault("EndDocPort failed with " + error());
            if (own.taken != expected[job]) {
                fault(std::string(Jobs()[job].what) + ": " + std::to_string(own.taken.size()) +
                      " bytes at the port, not the " + std::to_string(expected[job].size()) +
                      " of the job");
            }
            ++r.accepted;
        }
        if (h != nullptr) {
            if (!ClosePort(h)) fault("ClosePort failed with " + error());
            closed = h;
        }
        // The closed handle is stale (or, its memory taken again, another
        // thread's port): the query by name is refused either way, and the
        // handle is looked up, not read.
        DWORD n = 0;
        if (GetPrinterDataFromPort(closed, 0, nullptr, nullptr, 0, nullptr, 0, &n) ||
            GetLastErrorCode() != ERROR_INVALID_PARAMETER) {
            fault("a stale handle was not refused");
        }
    }
    portToOpen = nullptr;
    for (const ThreadPort* p : {&own, &probe}) {
        for (const std::string& f : p->faults) fault(f);
        if (p->openCount != 0) fault("the port monitor's ports left open");
    }
}

}  // namespace

TEST_F(ThreadStressTest, ManyPortsAtOnceServeOneDocumentAtATime) {
    std::vector<std::string> expected;
    for (const StressJob& job : Jobs()) {
        expected.push_back(Reference(job.bytes));
        ASSERT_FALSE(expected.back().empty()) << job.what;
    }

    std::vector<WorkerResult> results(kThreads);
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < kThreads; ++i) {
        threads.emplace_back(Work, i, table, std::cref(expected), std::ref(results[i]));
    }
    for (std::thread& t : threads) t.join();

    int32_t refused = 0, dropped = 0, neighbourOpened = 0;
    for (int32_t i = 0; i < kThreads; ++i) {
        const WorkerResult& r = results[i];
        for (const std::string& f : r.faults) ADD_FAILURE() << f;
        EXPECT_EQ(r.accepted, kDocumentsEach) << "thread " << i << " starved";
        refused += r.refused;
        dropped += r.dropped;
        neighbourOpened += r.neighbourOpened;
    }
    EXPECT_EQ(mostDocumentsAtPorts.load(), 1) << "documents in progress at once";
    RecordProperty("refused", refused);
    RecordProperty("dropped", dropped);
    RecordProperty("neighbourOpened", neighbourOpened);

    std::vector<PrinterCall> calls = PrinterCalls();
    auto count = [&](PrinterCallKind kind) {
        return std::count_if(calls.begin(), calls.end(),
                             [&](const PrinterCall& c) { return c.kind == kind; });
    };
    EXPECT_EQ(count(PrinterCallKind::Open), count(PrinterCallKind::Close));
    EXPECT_EQ(count(PrinterCallKind::LastPageEjected),
              int64_t{kThreads} * kDocumentsEach + int64_t(expected.size()));
}

// All threads start a document at the same moment, each on its own port:
// exactly one is accepted, however the threads meet.
TEST_F(ThreadStressTest, OfStartsAtTheSameMomentExactlyOneIsAccepted) {
    constexpr int32_t kRounds = 200;
    std::barrier meet(kThreads);
    std::vector<std::vector<char>> accepted(kRounds, std::vector<char>(kThreads, 0));
    std::vector<std::vector<std::string>> faults(kThreads);
    auto work = [&](int32_t index) {
        ThreadPort port;
        port.owner = std::this_thread::get_id();
        portToOpen = &port;
        HANDLE h = nullptr;
        const WideString name = PortName(index);
        if (!OpenPortEx(const_cast<WideChar*>(name.c_str()), nullptr, &h, &table)) {
            faults[index].push_back("OpenPortEx failed");
        }
        for (int32_t round = 0; round < kRounds; ++round) {
            meet.arrive_and_wait();
            const bool started = h != nullptr && Start(h, uint32_t(round) + 1);
            if (!started && GetLastErrorCode() != ERROR_BUSY) {
                faults[index].push_back("StartDocPort failed with " +
                                        std::to_string(GetLastErrorCode()));
            }
            accepted[round][index] = started ? 1 : 0;
            meet.arrive_and_wait();  // every start was tried while the winner's runs
            if (started && !EndDocPort(h)) faults[index].push_back("EndDocPort failed");
        }
        if (h != nullptr && !ClosePort(h)) faults[index].push_back("ClosePort failed");
        portToOpen = nullptr;
        for (const std::string& f : port.faults) faults[index].push_back(f);
    };
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < kThreads; ++i) threads.emplace_back(work, i);
    for (std::thread& t : threads) t.join();

    for (int32_t i = 0; i < kThreads; ++i) {
        for (const std::string& f : faults[i]) ADD_FAILURE() << "thread " << i << ": " << f;
    }
    for (int32_t round = 0; round < kRounds; ++round) {
        EXPECT_EQ(std::count(accepted[round].begin(), accepted[round].end(), 1), 1)
            << "round " << round;
    }
    EXPECT_EQ(mostDocumentsAtPorts.load(), 1);
}

// All threads open the same name at the same moment: it opens once, and the
// others find it busy.
TEST_F(ThreadStressTest, OneNameOpenedFromManyThreadsAtOnceOpensOnce) {
    constexpr int32_t kRounds = 200;
    std::barrier meet(kThreads);
    std::vector<std::vector<char>> opened(kRounds, std::vector<char>(kThreads, 0));
    std::vector<std::vector<std::string>> faults(kThreads);
    auto work = [&](int32_t index) {
        ThreadPort port;
        port.owner = std::this_thread::get_id();
        portToOpen = &port;
        for (int32_t round = 0; round < kRounds; ++round) {
            meet.arrive_and_wait();
            HANDLE h = nullptr;
            const WideChar* name = round % 2 == 0 ? u"USB001" : u"usb001";
            const bool open = OpenPortEx(const_cast<WideChar*>(name), nullptr, &h, &table);
            if (!open && GetLastErrorCode() != ERROR_BUSY) {
                faults[index].push_back("OpenPortEx failed with " +
                                        std::to_string(GetLastErrorCode()));
            }
            opened[round][index] = open ? 1 : 0;
            meet.arrive_and_wait();
            if (open && !ClosePort(h)) faults[index].push_back("ClosePort failed");
        }
        portToOpen = nullptr;
        for (const std::string& f : port.faults) faults[index].push_back(f);
        if (port.openCount != 0) faults[index].push_back("the port monitor's port left open");
    };
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < kThreads; ++i) threads.emplace_back(work, i);
    for (std::thread& t : threads) t.join();

    for (int32_t i = 0; i < kThreads; ++i) {
        for (const std::string& f : faults[i]) ADD_FAILURE() << "thread " << i << ": " << f;
    }
    for (int32_t round = 0; round < kRounds; ++round) {
        EXPECT_EQ(std::count(opened[round].begin(), opened[round].end(), 1), 1)
            << "round " << round;
    }
}

// The POSIX platform serves the engine on many threads at once
// while a test changes its tables and reads its records from another: every
// call is counted once, and the virtual clock moves by every sleep.
TEST_F(ThreadStressTest, ThePosixPlatformServesManyThreadsAtOnce) {
    constexpr int32_t kEach = 400;
    const WideString key = u"Software\\Cutmon\\Threads";
    SetRegistryDword(key, u"Value", 1);
    SetProfileInt(u"Windows", u"TransmissionRetryTimeout", 30);
    const uint32_t start = TickCount();
    std::vector<std::vector<std::string>> faults(kThreads);
    std::atomic<int32_t> finished{0};
    auto work = [&](int32_t index) {
        for (int32_t i = 0; i < kEach; ++i) {
            HANDLE printer = OpenJobPrinter(kPrinter);
            if (printer == nullptr) faults[index].push_back("the printer did not open");
            ReportLastPageEjected(printer, uint32_t(index));
            CloseJobPrinter(printer);
            uint32_t value = 0;
            if (!ReadDwordValue(key.c_str(), u"Value", value) || value < 1) {
                faults[index].push_back("the value was not read");
            }
            if (ReadProfileInt(u"Windows", u"TransmissionRetryTimeout", 90) != 30) {
                faults[index].push_back("the profile was not read");
            }
            WideChar driver[32], name[32];
            if (!ReadPrinterNames(kPrinter, driver, name, 32)) {
                faults[index].push_back("the printer's names were not read");
            }
            SleepMs(200);
            if (ShowMessageToUsers(u"Go on?", u"Cutter", MB_OKCANCEL) != IDOK) {
                faults[index].push_back("the message was not answered");
            }
            SetLastErrorCode(uint32_t(index));
            if (GetLastErrorCode() != uint32_t(index)) faults[index].push_back("last error");
        }
        finished.fetch_add(1, std::memory_order_relaxed);
    };
    std::vector<std::thread> threads;
    for (int32_t i = 0; i < kThreads; ++i) threads.emplace_back(work, i);
    // The test's own thread meanwhile writes the tables and reads the records.
    size_t records = 0;
    for (uint32_t v = 2; finished.load(std::memory_order_relaxed) < kThreads; ++v) {
        SetRegistryDword(key, u"Value", v);
        AddPrinter(kPrinter, u"Halvorne RZ41", u"Cutter on desk");
        const size_t now = PrinterCalls().size() + ShownMessages().size() + Sleeps().size();
        if (now < records) ADD_FAILURE() << "records went back from " << records << " to " << now;
        records = now;
        std::this_thread::yield();
    }
    for (std::thread& t : threads) t.join();

    for (int32_t i = 0; i < kThreads; ++i) {
        for (const std::string& f : faults[i]) ADD_FAILURE() << "thread " << i << ": " << f;
    }
    EXPECT_EQ(PrinterCalls().size(), size_t{kThreads} * kEach * 3);
    EXPECT_EQ(ShownMessages().size(), size_t{kThreads} * kEach);
    EXPECT_EQ(Sleeps().size(), size_t{kThreads} * kEach);
    EXPECT_EQ(TickCount() - start, uint32_t{kThreads} * kEach * 200);
    EXPECT_EQ(OpenPrinterHandles(), 0);
}
