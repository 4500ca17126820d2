// Whole jobs through the library's entry points whose reading used to cost
// time in the square of their length: a number that never ends, a million page
// ends (in writes of 64 KiB and in one write), and a job cancelled at its first
// page before many nested circles. Each runs at two or three sizes, ten times
// apart, and the fitted complexity (BigO, RMS) shows whether ten times the
// input takes ten times the time. Run by hand, in a release build, never under
// the sanitizers:
//   build/bench/bench/reader_bench
//   build/bench/bench/reader_bench --benchmark_filter=EndlessNumber
// peakMB is the most the engine held during the job; heldMB what it still
// held after EndDocPort (0: nothing of the document stays).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/alloc_meter.h"
#include "common/monitor_state.h"
#include "monitor/job_start_end.h"
#include "monitor/monitor_entry.h"
#include "monitor/port_list.h"
#include "monitor/write_driver.h"
#include "platform/posix/platform_control.h"

namespace {

constexpr uint32_t kWriteSize = 65536;  // the spooler's usual write, and the command's
const WideChar kRoot[] = u"System\\Monitors\\Cutmon";
const WideChar kPrinter[] = u"Cutter";

// The port monitor below the library: takes every byte and keeps none.
int64_t portBytes = 0;
BOOL WINAPI NullOpenPort(LPWSTR, PHANDLE handle) {
    *handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5150));
    return TRUE;
}
BOOL WINAPI NullStartDocPort(HANDLE, LPWSTR, DWORD, DWORD, LPBYTE) {
    return TRUE;
}
BOOL WINAPI NullWritePort(HANDLE, LPBYTE, DWORD length, LPDWORD written) {
    portBytes += length;
    *written = length;
    return TRUE;
}
BOOL WINAPI NullReadPort(HANDLE, LPBYTE, DWORD, LPDWORD read) {
    *read = 0;
    return FALSE;
}
BOOL WINAPI NullEndDocPort(HANDLE) {
    return TRUE;
}
BOOL WINAPI NullClosePort(HANDLE) {
    return TRUE;
}
BOOL WINAPI NullGetPrinterData(HANDLE, DWORD, LPWSTR, LPWSTR, DWORD, LPWSTR, DWORD, LPDWORD) {
    return FALSE;
}

struct JobRun {
    int64_t jobBytes = 0;
    int64_t peakBytes = 0;
    int64_t heldBytes =
        0;  // the engine's memory after EndDocPort, beyond what it held before StartDocPort
};

// One job from a fresh state, handed over by next(write) write by write (false
// after the last), with the prompts answered by `answers` and then OK.
template <typename NextWrite>
JobRun RunJob(NextWrite next, const std::vector<int32_t>& answers) {
    JobRun run;
    ResetMonitorState();
    ResetPlatform();
    UseVirtualClock();
    AddPrinter(kPrinter, u"Halvorne RZ41", u"Cutter on desk");
    KeepShownMessages(false);
    SetMessageFallback(MessageFallback::Always, IDOK);
    ScriptMessageAnswers(answers);
    portBytes = 0;
    MONITOR table{};
    table.pfnOpenPort = NullOpenPort;
    table.pfnStartDocPort = NullStartDocPort;
    table.pfnWritePort = NullWritePort;
    table.pfnReadPort = NullReadPort;
    table.pfnEndDocPort = NullEndDocPort;
    table.pfnClosePort = NullClosePort;
    table.pfnGetPrinterDataFromPort = NullGetPrinterData;
    InitializePrintMonitor(const_cast<WideChar*>(kRoot));
    HANDLE port = nullptr;
    OpenPortEx(const_cast<WideChar*>(u"COM1:"), nullptr, &port, &table);
    const int64_t before = EngineLiveBytes();
    ResetEnginePeak();
    static BYTE docInfo[16] = {};
    StartDocPort(port, const_cast<WideChar*>(kPrinter), 7, 1, docInfo);
    std::string write;
    while (next(write)) {
        DWORD written = 0;
        WritePort(port, reinterpret_cast<LPBYTE>(write.data()), static_cast<DWORD>(write.size()),
                  &written);
        run.jobBytes += static_cast<int64_t>(write.size());
    }
    EndDocPort(port);
    run.peakBytes = EnginePeakBytes() - before;
    run.heldBytes = EngineLiveBytes() - before;
    ClosePort(port);
    ResetMonitorState();
    return run;
}

// After the runs: the job's size and memory, the same in every run.
void Report(benchmark::State& st, const JobRun& run) {
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * run.jobBytes);
    st.SetComplexityN(st.range(0));
    st.counters["jobMB"] = static_cast<double>(run.jobBytes) / 1e6;
    st.counters["peakMB"] = static_cast<double>(run.peakBytes) / 1e6;
    st.counters["heldMB"] = static_cast<double>(run.heldBytes) / 1e6;
}

// "s,D1," then range(0) digits in writes of 64 KiB, and ",5 ": one command whose
// second parameter never ends.
void EndlessNumber(benchmark::State& st) {
    const int64_t digits = st.range(0);
    const std::string block(kWriteSize, '7');
    JobRun run;
    for (auto _ : st) {
        int64_t left = digits;
        int part = 0;  // 0: the header and the first digits, 1: more digits, 2: the end
        run = RunJob(
            [&](std::string& write) {
                if (part == 0) {
                    write = "s,D1,";
                    const int64_t n = std::min<int64_t>(left, kWriteSize - write.size());
                    write.append(static_cast<size_t>(n), '7');
                    left -= n;
                } else if (part == 1) {
                    const int64_t n = std::min<int64_t>(left, kWriteSize);
                    write.assign(block, 0, static_cast<size_t>(n));
                    left -= n;
                } else if (part == 2) {
                    write = ",5 ";
                } else {
                    return false;
                }
                if (part != 1 || left == 0) ++part;
                if (part == 1 && left == 0) part = 2;
                return true;
            },
            {});
    }
    Report(st, run);
}

// "s," and range(0) times "TT0,", every page prompt answered OK; in writes of
// 64 KiB, or (range(1) = 1) in one write.
void PageEnds(benchmark::State& st) {
    const int64_t pages = st.range(0);
    const bool oneWrite = st.range(1) == 1;
    std::string job = "s,";
    job.reserve(static_cast<size_t>(4 * pages + 2));
    for (int64_t i = 0; i < pages; ++i) job += "TT0,";
    JobRun run;
    for (auto _ : st) {
        size_t at = 0;
        run = RunJob(
            [&](std::string& write) {
                if (at >= job.size()) return false;
                const size_t n =
                    oneWrite ? job.size() : std::min<size_t>(kWriteSize, job.size() - at);
                write.assign(job, at, n);
                at += n;
                return true;
            },
            {});
    }
    Report(st, run);
}

// A page end answered Cancel, then range(0) circles around one centre, each
// inside the next (what makes a page costly to order), in writes of 64 KiB:
// nothing after the first page can reach the port.
void CancelBeforeCircles(benchmark::State& st) {
    const int64_t circles = st.range(0);
    std::string job = "s,IN\nSP1\nPA0,0\nTT0\n";
    for (int64_t i = 0; i < circles; ++i) {
        job += "W20000,20000," + std::to_string(10 + i) + ",0,0,3600\n";
    }
    JobRun run;
    for (auto _ : st) {
        size_t at = 0;
        run = RunJob(
            [&](std::string& write) {
                if (at >= job.size()) return false;
                const size_t n = std::min<size_t>(kWriteSize, job.size() - at);
                write.assign(job, at, n);
                at += n;
                return true;
            },
            {IDCANCEL});
    }
    Report(st, run);
}

BENCHMARK(EndlessNumber)
    ->Arg(3200000)
    ->Arg(32000000)
    ->Arg(320000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(PageEnds)
    ->Args({100000, 0})
    ->Args({1000000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);
BENCHMARK(PageEnds)
    ->Name("PageEndsInOneWrite")
    ->Args({30000, 1})
    ->Args({300000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Complexity(benchmark::oN);
BENCHMARK(CancelBeforeCircles)
    ->Arg(4000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
    // Every page frees its store and the next one takes the same memory again
    // (about a megabyte, zeroed). Left to itself the C library gives it back to
    // the system at every page and the kernel's zeroing of fresh pages is
    // measured instead, dozens of page faults a page; a long-running spooler
    // keeps its heap.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
