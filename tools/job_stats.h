// The figures of `cutmon stats`, per page and for the job, and their two
// forms: a table for people and JSON for scripts.
//
// Pages are matched by number: page i of the output with page i of the input
// analysis. Commands, chains (open and closed), deepest nesting and the travel
// in input order come from the input analysis; segments by kind, cut length,
// the travel in cutting order and the blade lifts from the output bytes.
// Lengths are in plotter units. The job's deepest nesting is the deepest of
// its pages; every other job figure is the sum of the pages'.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/input_analysis.h"
#include "tools/output_reader.h"

struct PageStats {
    int64_t commands = 0;
    int64_t segments = 0;
    int64_t kindCount[kCutKindCount] = {};
    int64_t chains = 0;
    int64_t openChains = 0;
    int64_t closedChains = 0;
    int32_t deepestNesting = 0;
    double cutLength = 0;
    double inputTravel = 0;
    double travel = 0;
    int64_t lifts = 0;
};

struct JobStats {
    bool translated = false;
    std::vector<PageStats> pages;
    PageStats job;
};

JobStats ComputeStats(const OutputReading& output, const InputAnalysis& input);
std::string FormatStatsTable(const JobStats& stats);
std::string FormatStatsJson(const JobStats& stats);
