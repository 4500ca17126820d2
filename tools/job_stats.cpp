/*
 * Joins the figures read back from the output with those analysed from the input, page by page,
 * and writes them as an aligned table or as JSON. ComputeStats fills one PageStats per page number
 * and folds it into the job total through AddTo; both formatters only read the finished JobStats.
 * The table is driven by kRows, while AddJsonPage spells out its own keys, so a new figure has to
 * be added in both places. It also needs a line in AddTo, or the job's figure stays at 0.
 */
#include "tools/job_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Infinity and NaN become 0, since JSON has no way to write them and the table shares this
// function. One decimal is kept: 12.34 gives "12.3".
std::string Figure(double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

void AddTo(PageStats& sum, const PageStats& p) {
    sum.commands += p.commands;
    sum.segments += p.segments;
    for (int k = 0; k < kCutKindCount; ++k) sum.kindCount[k] += p.kindCount[k];
    sum.chains += p.chains;
    sum.openChains += p.openChains;
    sum.closedChains += p.closedChains;
    sum.deepestNesting = std::max(sum.deepestNesting, p.deepestNesting);
    sum.cutLength += p.cutLength;
    sum.inputTravel += p.inputTravel;
    sum.travel += p.travel;
    sum.lifts += p.lifts;
}

// With no input travel there is nothing to divide by, so "-" is shown. For the job column the
// ratio is taken from the summed travels, not averaged: pages of 20/100 and 300/300 give 320/400,
// "0.80", although the mean of their ratios is 0.60.
std::string Ratio(const PageStats& p) {
    if (p.inputTravel <= 0) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", p.travel / p.inputTravel);
    return buf;
}

// The function pointer is what lets the table measure and print a figure through the same call.
// Leading spaces in a name indent it below its parent figure and count towards the column width.
struct Row {
    const char* name;
    std::string (*value)(const PageStats&);
};

// The indexes into kindCount are the integer values of CutKind, so a change in that enum's order
// or size must be followed here by hand. The JSON loop takes its names from CutKindName and
// follows by itself.
const Row kRows[] = {
    {"commands", [](const PageStats& p) { return std::to_string(p.commands); }},
    {"segments", [](const PageStats& p) { return std::to_string(p.segments); }},
    {"  lines", [](const PageStats& p) { return std::to_string(p.kindCount[0]); }},
    {"  arcs", [](const PageStats& p) { return std::to_string(p.kindCount[1]); }},
    {"  circles", [](const PageStats& p) { return std::to_string(p.kindCount[2]); }},
    {"  beziers", [](const PageStats& p) { return std::to_string(p.kindCount[3]); }},
    {"  ellipse arcs", [](const PageStats& p) { return std::to_string(p.kindCount[4]); }},
    {"chains", [](const PageStats& p) { return std::to_string(p.chains); }},
    {"  open", [](const PageStats& p) { return std::to_string(p.openChains); }},
    {"  closed", [](const PageStats& p) { return std::to_string(p.closedChains); }},
    {"deepest nesting", [](const PageStats& p) { return std::to_string(p.deepestNesting); }},
    {"cut length", [](const PageStats& p) { return Figure(p.cutLength); }},
    {"lifted travel, input order", [](const PageStats& p) { return Figure(p.inputTravel); }},
    {"lifted travel, cutting order", [](const PageStats& p) { return Figure(p.travel); }},
    {"travel ratio", [](const PageStats& p) { return Ratio(p); }},
    {"blade lifts", [](const PageStats& p) { return std::to_string(p.lifts); }},
};

// The opening brace gets no indent because the caller has already placed it, and no newline
// follows the closing one, so the caller can add a comma. With an indent of four spaces the keys
// stand at six.
void AddJsonPage(std::string& s, const PageStats& p, const char* indent) {
    std::string in = indent;
    s += "{\n";
    s += in + "  \"commands\": " + std::to_string(p.commands) + ",\n";
    s += in + "  \"segments\": " + std::to_string(p.segments) + ",\n";
    s += in + "  \"segmentsByKind\": {";
    for (int k = 0; k < kCutKindCount; ++k) {
        // The separator goes before each entry but the first, which avoids a trailing comma that
        // JSON forbids. The std::string is needed because two character pointers cannot be added.
        s += std::string(k ? ", " : "") + "\"" + CutKindName(static_cast<CutKind>(k)) +
             "\": " + std::to_string(p.kindCount[k]);
    }
    s += "},\n";
    s += in + "  \"chains\": " + std::to_string(p.chains) + ",\n";
    s += in + "  \"openChains\": " + std::to_string(p.openChains) + ",\n";
    s += in + "  \"closedChains\": " + std::to_string(p.closedChains) + ",\n";
    s += in + "  \"deepestNesting\": " + std::to_string(p.deepestNesting) + ",\n";
    s += in + "  \"cutLength\": " + Figure(p.cutLength) + ",\n";
    s += in + "  \"travelInputOrder\": " + Figure(p.inputTravel) + ",\n";
    s += in + "  \"travelCuttingOrder\": " + Figure(p.travel) + ",\n";
    s += in + "  \"bladeLifts\": " + std::to_string(p.lifts) + "\n";
    s += in + "}";
}

}  // namespace

JobStats ComputeStats(const OutputReading& output, const InputAnalysis& input) {
    JobStats stats;
    stats.translated = input.translated;
    // The longer side decides. With 3 output pages and 2 input pages, the third keeps its cuts and
    // lengths but shows 0 commands and 0 chains. With no pages at all, the job stays at zeros.
    size_t n = std::max(output.pages.size(), input.pages.size());
    for (size_t i = 0; i < n; ++i) {
        PageStats p;
        if (i < output.pages.size()) {
            const OutputPage& o = output.pages[i];
            p.segments = static_cast<int64_t>(o.cuts.size());
            for (int k = 0; k < kCutKindCount; ++k) p.kindCount[k] = o.kindCount[k];
            p.cutLength = o.cutLength;
            p.travel = o.travel;
            p.lifts = o.liftCount;
        }
        if (i < input.pages.size()) {
            const InputPage& in = input.pages[i];
            p.commands = in.commands;
            p.chains = in.chains;
            p.openChains = in.openChains;
            p.closedChains = in.closedChains;
            p.deepestNesting = in.deepestNesting;
            p.inputTravel = in.travel;
        }
        AddTo(stats.job, p);
        stats.pages.push_back(p);
    }
    return stats;
}

std::string FormatStatsTable(const JobStats& stats) {
    std::vector<std::string> heads;
    for (size_t i = 0; i < stats.pages.size(); ++i)
        heads.push_back("page " + std::to_string(i + 1));
    // There is one more heading than there are pages, so in the loops below the index equal to
    // pages.size() selects the job's figures.
    heads.push_back("job");
    size_t nameWidth = 0;
    for (const Row& r : kRows) nameWidth = std::max(nameWidth, std::string(r.name).size());
    std::vector<size_t> widths;
    for (size_t c = 0; c < heads.size(); ++c) {
        const PageStats& p = c < stats.pages.size() ? stats.pages[c] : stats.job;
        // A column is as wide as its widest cell, heading included: "page 1" has 6 characters, but
        // a cut length of 123456.7 makes it 8. All widths must be known before the first line is
        // written.
        size_t w = heads[c].size();
        for (const Row& r : kRows) w = std::max(w, r.value(p).size());
        widths.push_back(w);
    }
    auto pad = [](const std::string& s, size_t w, bool right) {
        // The sizes are unsigned, so without the test a text wider than w would wrap to a huge
        // fill.
        std::string fill(w > s.size() ? w - s.size() : 0, ' ');
        return right ? fill + s : s + fill;
    };
    std::string out;
    if (!stats.translated)
        out += "The job has no translation header: it goes to the plotter unchanged.\n";
    out += pad("", nameWidth, false);
    for (size_t c = 0; c < heads.size(); ++c) out += "  " + pad(heads[c], widths[c], true);
    out += "\n";
    for (const Row& r : kRows) {
        out += pad(r.name, nameWidth, false);
        for (size_t c = 0; c < heads.size(); ++c) {
            const PageStats& p = c < stats.pages.size() ? stats.pages[c] : stats.job;
            out += "  " + pad(r.value(p), widths[c], true);
        }
        out += "\n";
    }
    out += "Lengths in plotter units; travel ratio = cutting order / input order.\n";
    return out;
}

std::string FormatStatsJson(const JobStats& stats) {
    std::string s = "{\n  \"translated\": ";
    s += stats.translated ? "true" : "false";
    s += ",\n  \"pages\": [";
    for (size_t i = 0; i < stats.pages.size(); ++i) {
        s += i ? ",\n    " : "\n    ";
        AddJsonPage(s, stats.pages[i], "    ");
    }
    // An empty list closes on the same line as "[]"; otherwise the bracket goes on a line of its
    // own after the last page.
    s += stats.pages.empty() ? "],\n  \"job\": " : "\n  ],\n  \"job\": ";
    AddJsonPage(s, stats.job, "  ");
    s += "\n}\n";
    return s;
}
