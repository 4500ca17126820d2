// Jobs through the library, stage by stage: reading (InitTranslation and the
// page cycle: interpreting, shape recording, attaching and joining), ordering (OrderChains) and
// emission (the walk and the writing out), each timed around the library's own calls, with the
// engine's peak memory. Run by hand, in a release build, never under the
// sanitizers; the large pages run once each:
//   build/bench/bench/page_bench --benchmark_counters_tabular=true
//   build/bench/bench/page_bench --benchmark_filter=/small/
//   build/bench/bench/page_bench --benchmark_filter='RandomSegments/large/figures:200000/'
// and write a page as a job file for the cutmon command (with the "s," header
// that asks for translation):
//   build/bench/bench/page_bench --write-job RandomSegments 200000 segments.job
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/alloc_meter.h"
#include "bench/null_flush.h"
#include "bench/order_timer.h"
#include "bench/page_generators.h"
#include "common/monitor_state.h"
#include "common/parallel.h"
#include "common/result_codes.h"
#include "emit/path_emission.h"
#include "translate/page_cycle.h"
#include "translate/translation_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// The registry's defaults: SamePoint 1, SameBlock 6.
constexpr int32_t kSamePoint = 1;
constexpr int32_t kSameBlock = 6;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct PageRun {
    double readSeconds = 0;
    double orderSeconds = 0;
    double emitPageSeconds = 0;  // EmitPage whole: ordering and emission
    int64_t peakBytes = 0;
    int32_t chains = 0;
    int32_t segments = 0;
    const char* error = nullptr;
};

// Every page written as the write path writes it when every prompt is
// answered OK, EmitPage timed on its own.
struct TimedPages {
    int32_t sortMode;
    PageRun& run;
    int32_t pages;
    Clock::time_point lastWritten;

    void WritePage() {
        const Clock::time_point from = Clock::now();
        const int32_t emitted = EmitPage(sortMode);
        lastWritten = Clock::now();
        run.emitPageSeconds += Seconds(from, lastWritten);
        run.chains += state.store.chainCount;
        run.segments += state.store.segmentCount;
        if (emitted != kEmitOk) run.error = "EmitPage failed";
        ++pages;
    }
    void PageBegun() {}
    bool MayGoOn() const { return true; }
};

// A job as the write path handles it, from a fresh state, as one write: a page
// end writes the page and begins the next. Reading is what the page cycle takes
// beyond EmitPage; ordering is timed inside EmitPage by the link's wrap of
// OrderChains, so that the one run gives all three stages.
PageRun RunPage(const std::string& text, int32_t sortMode, int32_t samePoint) {
    PageRun run;
    ResetMonitorState();
    ResetNullFlush();
    ResetOrderTimer();
    const int64_t liveBefore = EngineLiveBytes();
    ResetEnginePeak();

    TimedPages pages{sortMode, run, 0, Clock::time_point{}};
    const Clock::time_point start = Clock::now();
    if (InitTranslation(samePoint, kSameBlock, true) != 0) {
        run.error = "InitTranslation failed";
        return run;
    }
    const PageCycleEnd read = CycleThroughWrite(pages, samePoint, kSameBlock,
                                                reinterpret_cast<const uint8_t*>(text.data()),
                                                static_cast<int32_t>(text.size()));
    const PageCycleEnd end = read == PageCycleEnd::NoNextPage
                                 ? read
                                 : CycleThroughDocumentEnd(pages, samePoint, kSameBlock);

    // The release after the last page is no part of reading.
    run.readSeconds = Seconds(start, pages.lastWritten) - run.emitPageSeconds;
    run.orderSeconds = OrderSeconds();
    run.peakBytes = EnginePeakBytes() - liveBefore;
    // A refused shape would make this less than the whole job; the generators
    // write pages that the store takes whole.
    if (read == PageCycleEnd::Refused || end == PageCycleEnd::Refused) {
        run.error = "the job was not read whole (a refused shape)";
    }
    if (end == PageCycleEnd::NoNextPage) {
        ReleaseTranslation();
        run.error = "InitTranslation failed at a page end";
    }
    if (OrderCalls() != pages.pages) {
        run.error =
            "EmitPage did not call OrderChains once a page through the wrap: no ordering time";
    }
    return run;
}

void PageBench(benchmark::State& bench, const PageKind* kind) {
    const int64_t figures = bench.range(0);
    const auto sortMode = static_cast<int32_t>(bench.range(1));
    const auto samePoint = static_cast<int32_t>(bench.range(2));
    const std::string text = kind->generate(figures);
    double read = 0;
    double order = 0;
    double emit = 0;
    PageRun run;
    int64_t peak = 0;
    for (auto _ : bench) {
        run = RunPage(text, sortMode, samePoint);
        if (run.error != nullptr) {
            bench.SkipWithError(run.error);
            break;
        }
        read += run.readSeconds;
        order += run.orderSeconds;
        emit += run.emitPageSeconds - run.orderSeconds;
        if (run.peakBytes > peak) peak = run.peakBytes;
        bench.SetIterationTime(run.readSeconds + run.emitPageSeconds);
    }
    ResetMonitorState();
    if (run.error != nullptr || bench.iterations() == 0) return;

    const auto iterations = static_cast<double>(bench.iterations());
    const double jobMB = static_cast<double>(text.size()) / 1e6;
    using benchmark::Counter;
    bench.counters["read_ms"] = Counter(read * 1e3, Counter::kAvgIterations);
    bench.counters["order_ms"] = Counter(order * 1e3, Counter::kAvgIterations);
    bench.counters["emit_ms"] = Counter(emit * 1e3, Counter::kAvgIterations);
    bench.counters["read_MBps"] = jobMB * iterations / read;
    bench.counters["emit_MBps"] = jobMB * iterations / emit;
    bench.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
    bench.counters["job_MB"] = jobMB;
    bench.counters["out_MB"] = static_cast<double>(NullFlushBytes()) / 1e6;
    bench.counters["segments"] = run.segments;
    bench.counters["chains"] = run.chains;
    bench.counters["workers"] = WorkerCount();
}

// Each large page comes with a small one of a tenth of its figures, so that
// the growth from the one to the other can be read off: "small" pages take
// the usual iterations, "large" ones run once (the literal scans make them
// minutes long).
struct PageSize {
    const char* page;
    int64_t figures;
    int32_t sortMode;
    bool large;
    int32_t samePoint = kSamePoint;
};

constexpr PageSize kPageSizes[] = {
    {"RandomSegments", 20000, 1, false},
    {"RandomSegments", 100000, 1, true},
    {"RandomSegments", 200000, 1, true},
    {"RandomSegments", 1000000, 1, true},
    {"Circles", 20000, 1, false},
    {"Circles", 200000, 1, true},
    {"MixedFigures", 20000, 1, false},
    {"MixedFigures", 200000, 1, true},
    {"FramedFigures", 10000, 1, false},
    {"FramedFigures", 100000, 1, true},
    {"ConcentricSquares", 1000, 1, false},
    {"ConcentricSquares", 10000, 1, true},
    {"TieGrid", 10000, 1, false},
    {"TieGrid", 100000, 1, true},
    {"TieGrid", 10000, 2, false},
    {"TieGrid", 100000, 2, true},
    {"NestedTriples", 10000, 1, false},
    {"NestedTriples", 100000, 1, true},
    {"PiecedLines", 10000, 1, false},
    {"PiecedLines", 100000, 1, true},
    // A dense sheet: hundreds of ends within ordering's join distance of
    // every end.
    {"DenseSegments", 20000, 1, false},
    {"DenseSegments", 200000, 1, true},
    // Long lines across a sheet of small figures: their boxes overlap without
    // nesting, and each figure lies inside a quarter of them.
    {"CrossingLines", 20000, 1, false},
    {"CrossingLines", 200000, 1, true},
};

bool RegisterPages() {
    for (const PageSize& size : kPageSizes) {
        const PageKind* kind = FindPageKind(size.page);
        if (kind == nullptr) {
            std::fprintf(stderr, "page_bench: no page named %s\n", size.page);
            return false;
        }
        const std::string name = std::string(size.page) + (size.large ? "/large" : "/small");
        auto* b = benchmark::RegisterBenchmark(name.c_str(), PageBench, kind);
        b->Args({size.figures, size.sortMode, size.samePoint})
            ->ArgNames({"figures", "sort", "samepoint"})
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        if (size.large) b->Iterations(1);
    }
    return true;
}

// --write-job PAGE FIGURES FILE: the page as a job file, header first.
int WriteJob(int argc, char** argv) {
    const PageKind* kind = argc == 5 ? FindPageKind(argv[2]) : nullptr;
    char* end = nullptr;
    const long long figures = argc == 5 ? std::strtoll(argv[3], &end, 10) : 0;
    if (kind == nullptr || end == argv[3] || *end != 0 || figures < 1) {
        std::fprintf(stderr, "usage: page_bench --write-job PAGE FIGURES FILE\npages:");
        for (int32_t i = 0; i < kPageKindCount; ++i)
            std::fprintf(stderr, " %s", kPageKinds[i].name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    const std::string job = "s," + kind->generate(figures);
    std::FILE* file = std::fopen(argv[4], "wb");
    if (file == nullptr) {
        std::perror(argv[4]);
        return 1;
    }
    const bool written = std::fwrite(job.data(), 1, job.size(), file) == job.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[4]);
        return 1;
    }
    std::printf("%s: %s with %lld figures, %zu bytes\n", argv[4], kind->name, figures, job.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--write-job") == 0) return WriteJob(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!RegisterPages()) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
