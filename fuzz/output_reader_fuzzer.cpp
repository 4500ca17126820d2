// The reader of translated output with what is made of it: any bytes read
// back as pages of cuts, drawn as the SVG of `cutmon preview`, counted as the
// figures of `cutmon stats` (table and JSON).
//
// Checked, beyond "no crash": the page figures agree with the cuts (chains
// numbered from 1 up by one at every lift, lifts, kinds, lengths, travel); the
// SVG is a well-formed XML document with one page group per page, one chain
// path per chain, the legend's ids, and no attribute that is not a finite
// number where a number belongs; the JSON holds finite numbers only.
//
// The output bytes come first in the input, the choices (the title and the
// input-order travel the legend is given) are read from its end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "tests/tools/svg_document.h"
#include "tools/job_stats.h"
#include "tools/output_reader.h"
#include "tools/svg_writer.h"

namespace {

// Sums taken in the same order agree bit for bit, NaN included (numbers near
// the double range make lengths overflow; no emission writes them).
bool Same(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

void CheckPage(const OutputPage& page) {
    int32_t chain = 0, lifts = 0;
    int32_t kinds[kCutKindCount] = {};
    double length = 0, travel = 0;
    for (size_t i = 0; i < page.cuts.size(); ++i) {
        const Cut& c = page.cuts[i];
        // The first cut of a page opens a chain even when marked continuing.
        const bool opens = i == 0 || !c.continuing;
        chain += opens ? 1 : 0;
        lifts += c.continuing ? 0 : 1;
        FUZZ_CHECK(c.chain == chain);
        FUZZ_CHECK(c.travel == 0 || !c.continuing);
        FUZZ_CHECK(!(c.travel < 0) && !(c.length < 0));
        FUZZ_CHECK(c.pen >= 0 && c.pen < 256);
        const int kind = static_cast<int>(c.kind);
        FUZZ_CHECK(kind >= 0 && kind < kCutKindCount);
        kinds[kind] += 1;
        length += c.length;
        travel += c.travel;
        FUZZ_CHECK(!c.points.empty());
    }
    FUZZ_CHECK(page.chainCount == chain);
    FUZZ_CHECK(page.liftCount == lifts);
    for (int k = 0; k < kCutKindCount; ++k) FUZZ_CHECK(page.kindCount[k] == kinds[k]);
    // The reader sums in the same order.
    FUZZ_CHECK(Same(page.cutLength, length));
    FUZZ_CHECK(Same(page.travel, travel));
}

// A run of cuts of one chain in one pen is one path element.
size_t ChainPaths(const OutputPage& page) {
    size_t n = 0;
    for (size_t i = 0; i < page.cuts.size(); ++i) {
        n += i == 0 || page.cuts[i].chain != page.cuts[i - 1].chain ? 1 : 0;
    }
    return n;
}

bool HasNonFiniteNumber(const std::string& text) {
    for (const char* word : {"nan", "inf", "NAN", "INF"}) {
        if (text.find(word) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string title = in.ConsumeBool() ? in.ConsumeRandomLengthString(40) : "job.job";
    InputTravel input;
    input.known = in.ConsumeBool();
    input.perPage.resize(in.ConsumeIntegralInRange<size_t>(0, 4));
    for (double& t : input.perPage) t = in.ConsumeIntegralInRange(0, 100000) / 10.0;
    const std::string bytes = in.ConsumeRemainingBytesAsString();

    const OutputReading reading =
        ReadOutput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    FUZZ_CHECK(!reading.pages.empty());
    size_t paths = 0;
    for (const OutputPage& page : reading.pages) {
        CheckPage(page);
        paths += ChainPaths(page);
    }

    const std::string svg = WriteSvg(reading, input, title);
    const SvgDocument doc = ParseSvg(svg);
    if (!doc.wellFormed) std::fprintf(stderr, "SVG not well-formed: %s\n", doc.error.c_str());
    FUZZ_CHECK(doc.wellFormed);
    FUZZ_CHECK(doc.Find("g", "page").size() == reading.pages.size());
    FUZZ_CHECK(doc.Find("path", "chain").size() == paths);
    for (const char* id :
         {"legend-chains", "legend-segments", "legend-length", "legend-input-travel",
          "legend-travel", "legend-ratio", "legend-lifts"}) {
        FUZZ_CHECK(doc.ById(id) != nullptr);
    }
    for (const SvgElement& e : doc.elements) {
        for (const auto& [key, value] : e.attributes) FUZZ_CHECK(!HasNonFiniteNumber(value));
    }

    InputAnalysis analysis;
    analysis.ok = true;
    analysis.translated = true;
    analysis.pages.resize(input.perPage.size());
    const JobStats stats = ComputeStats(reading, analysis);
    FUZZ_CHECK(stats.pages.size() >= reading.pages.size());
    const std::string table = FormatStatsTable(stats);
    const std::string json = FormatStatsJson(stats);
    FUZZ_CHECK(!HasNonFiniteNumber(json));
    FUZZ_CHECK(!table.empty());
    return 0;
}
