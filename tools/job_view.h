// What `cutmon preview` and `cutmon stats` look at: a job file translated the
// way the spooler would have it translated (through the library's entry
// points, every page output, the controller never run and no one asked), the
// output bytes read back as cuts, and the input analysed through the library's
// chains. Also the settings options both commands share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// What both commands are given besides their own options.
struct ViewArguments {
    ViewSettings settings;
    std::string job;
};

// Takes argv[i], which is none of the command's own options: --sort-mode,
// --same-point or --same-block (each "--name N" or "--name=N", N a decimal
// number from 0 to 4294967295 read as the registry's DWORD; i is advanced past
// a value it used), or the job file ("-" included). Returns false with `error`
// set when a value is missing or not a number, argv[i] is an unknown option, or
// a second job file is named.
bool TakeViewArgument(int argc, char** argv, int& i, ViewArguments& args, std::string& error);

// Reads and views the job at `path`: the input analysis first, then the run
// through the entry points in writes of 65536 bytes with every question
// answered OK. A header asking for the controller ("s,c1", "s,c0", "c1",
// "c0") is run as the same job without that request, which sends the same
// bytes to the port. Returns false with `error` naming the file and the reason
// when the file cannot be read, the store cannot be had or the run fails.
bool LoadJobView(const std::string& path, const ViewSettings& settings, JobView& view,
                 std::string& error);
