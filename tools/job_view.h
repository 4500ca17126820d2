// What `cutmon preview` and `cutmon stats` look at: a job file translated the
// way the spooler would have it translated (through the library's entry
// points, every page output, the controller never run and no one asked), the
// output bytes read back as cuts, and the input analysed through the library's
// chains.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/command_line.h"
#include "tools/input_analysis.h"
#include "tools/output_reader.h"

struct ViewSettings {
    int32_t sortMode = 1;
    int32_t samePoint = 1;
    int32_t sameBlock = 6;
};

struct JobView {
    std::vector<uint8_t> output;  // the bytes the plotter receives
    OutputReading reading;
    InputAnalysis input;
};

// The settings as given on the command line, kept bit for bit in the int32
// settings; the absent ones default.
ViewSettings ViewSettingsOf(const SettingOptions& given);

// Reads and views the job at `path`: the input analysis first, then the run
// through the entry points in writes of 65536 bytes with every question
// answered OK. A header asking for the controller ("s,c1", "s,c0", "c1",
// "c0") is run as the same job without that request, which sends the same
// bytes to the port. Returns false with `error` naming the file and the reason
// when the file cannot be read, the store cannot be had or the run fails.
bool LoadJobView(const std::string& path, const ViewSettings& settings, JobView& view,
                 std::string& error);
