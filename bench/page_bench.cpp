// Time to translate one page, from command text to the bytes for the port, on
// generated pages of 1,000, 10,000 and 100,000 figures. The ordering rules are
// quadratic in the number of chains; the per-figure time shows how the cost
// grows with the page. Run by hand (a release build, never the sanitizers):
//   build/bench/page_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/null_flush.h"
#include "common/monitor_state.h"
#include "emit/path_emission.h"
#include "translate/interpreter.h"
#include "translate/translation_state.h"

namespace {

void AppendNumber(std::string& text, int64_t v) {
    text += std::to_string(v);
}

void AppendPoint(std::string& text, int64_t x, int64_t y) {
    AppendNumber(text, x);
    text += ',';
    AppendNumber(text, y);
}

// A square drawn as one line from its lower-left corner, in plotter units.
void AppendSquare(std::string& text, int64_t x, int64_t y, int64_t side) {
    text += 'M';
    AppendPoint(text, x, y);
    text += " D";
    AppendPoint(text, x + side, y);
    text += ',';
    AppendPoint(text, x + side, y + side);
    text += ',';
    AppendPoint(text, x, y + side);
    text += ',';
    AppendPoint(text, x, y);
    text += ' ';
}

// Figures on a square grid, so that the page stays within plotter coordinates.
int64_t GridSide(int64_t figures) {
    int64_t side = 1;
    while (side * side < figures) ++side;
    return side;
}

// Separate closed squares, in a scattered creation order so that the nearest
// next figure is rarely the next one created.
std::string SeparateShapes(int64_t figures) {
    std::string text = "IN ";
    int64_t side = GridSide(figures);
    for (int64_t i = 0; i < figures; ++i) {
        int64_t cell = (i * 7919) % (side * side);
        AppendSquare(text, (cell % side) * 20, (cell / side) * 20, 10);
    }
    return text;
}

// Concentric squares three deep, outermost first: every inner square has a
// parent, and the search follows the filter down and up.
std::string NestedShapes(int64_t figures) {
    std::string text = "IN ";
    int64_t groups = (figures + 2) / 3;
    int64_t side = GridSide(groups);
    int64_t made = 0;
    for (int64_t g = 0; g < groups; ++g) {
        int64_t x = (g % side) * 40;
        int64_t y = (g / side) * 40;
        for (int64_t level = 0; level < 3 && made < figures; ++level, ++made) {
            AppendSquare(text, x + 5 * level, y + 5 * level, 30 - 10 * level);
        }
    }
    return text;
}

// Open zigzag lines, each drawn in three pieces: the first and the last
// piece, then the middle one back to front, which joining turns around.
std::string OpenLinesInPieces(int64_t figures) {
    std::string text = "IN ";
    int64_t side = GridSide(figures);
    for (int64_t i = 0; i < figures; ++i) {
        int64_t x = (i % side) * 20;
        int64_t y = (i / side) * 20;
        text += 'M';
        AppendPoint(text, x, y);
        text += " D";
        AppendPoint(text, x + 4, y + 3);
        text += " M";
        AppendPoint(text, x + 8, y + 6);
        text += " D";
        AppendPoint(text, x + 12, y + 9);
        text += " M";
        AppendPoint(text, x + 8, y + 6);
        text += " D";
        AppendPoint(text, x + 4, y + 3);
        text += ' ';
    }
    return text;
}

// One page as the write path handles it: set up, interpret, write out, release.
void TranslateOnePage(const std::string& text, int32_t sortMode) {
    ResetMonitorState();
    if (InitTranslation(1, 6, true) != 0) return;
    InterpretCommands(reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<int32_t>(text.size()));
    InterpretFinalData();
    EmitPage(sortMode);
    ReleaseTranslation();
}

template <std::string (*Generate)(int64_t)>
void TranslatePageBench(benchmark::State& bench) {
    const int64_t figures = bench.range(0);
    const auto sortMode = static_cast<int32_t>(bench.range(1));
    const std::string text = Generate(figures);
    for (auto _ : bench) {
        ResetNullFlush();
        TranslateOnePage(text, sortMode);
        benchmark::DoNotOptimize(NullFlushBytes());
    }
    bench.counters["figures"] = static_cast<double>(figures);
    bench.counters["per_figure"] = benchmark::Counter(
        static_cast<double>(figures),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bench.counters["out_bytes"] = static_cast<double>(NullFlushBytes());
    ResetMonitorState();
}

// The largest pages take long under the quadratic rules: one iteration each.
void Sizes(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond);
    for (int64_t sortMode : {1, 0}) {
        b->Args({1000, sortMode});
        b->Args({10000, sortMode});
    }
}
void LargestSize(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Args({100000, 1});
}

}  // namespace

BENCHMARK(TranslatePageBench<SeparateShapes>)->Name("SeparateShapes")->Apply(Sizes);
BENCHMARK(TranslatePageBench<SeparateShapes>)->Name("SeparateShapes")->Apply(LargestSize);
BENCHMARK(TranslatePageBench<NestedShapes>)->Name("NestedShapes")->Apply(Sizes);
BENCHMARK(TranslatePageBench<NestedShapes>)->Name("NestedShapes")->Apply(LargestSize);
BENCHMARK(TranslatePageBench<OpenLinesInPieces>)->Name("OpenLinesInPieces")->Apply(Sizes);
BENCHMARK(TranslatePageBench<OpenLinesInPieces>)->Name("OpenLinesInPieces")->Apply(LargestSize);

BENCHMARK_MAIN();
