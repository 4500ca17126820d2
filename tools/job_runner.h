// Runs a job file through the library's entry points exactly as the spooler
// would, on the POSIX stand-in of the platform: InitializePrintMonitor with
// the settings, OpenPortEx on the command's own port monitor, StartDocPort,
// WritePort in writes of a fixed size (passing again what a write left, as
// the spooler does), EndDocPort and ClosePort. Shared by `cutmon translate`,
// `cutmon preview` and `cutmon stats`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/platform_control.h"

// How the library's questions (page prompts, the missing controller) are
// answered.
enum class PromptAnswers {
    Yes,       // every question answered OK
    No,        // every question answered Cancel
    Terminal,  // asked on the terminal; with no terminal, no one answers (not OK)
};

constexpr uint32_t kDefaultWriteSize = 65536;
extern const char16_t kSettingsKey[];  // the monitor's key below HKEY_LOCAL_MACHINE

struct JobRunOptions {
    // Stored as the registry's DWORD values when given; absent ones default.
    std::optional<uint32_t> sortMode, samePoint, sameBlock;
    WideString port = u"FILE:";  // the port name decides the port kind
    WideString driver = u"Halvorne RZ41";
    WideString printer = u"cutmon";
    // The controller's path as the registry would hold it for the driver's
    // model family; none: not installed.
    std::optional<std::string> controller;
    uint32_t writeSize = kDefaultWriteSize;
    PromptAnswers answers = PromptAnswers::Terminal;
    uint32_t jobId = 1;
    // Called after every message the library showed, with its answer.
    void (*onMessage)(const ShownMessage& message) = nullptr;
};

struct JobRunResult {
    bool ok = false;
    std::string error;  // why not, when !ok
    std::vector<ShownMessage> messages;
    int32_t outputState = 0;  // the job's outputState at its end (2: output went on)
};

// Runs `job` with the port monitor writing to `outPath` ("-": standard
// output; a device such as a printer node is written as it is).
JobRunResult RunJobToPath(const std::vector<uint8_t>& job, const JobRunOptions& options,
                          const std::string& outPath);

// The same, collecting what reaches the port in `output`.
JobRunResult RunJobToMemory(const std::vector<uint8_t>& job, const JobRunOptions& options,
                            std::vector<uint8_t>& output);

// Reads a whole file; false with `error` naming it and the reason.
bool ReadJobFile(const std::string& path, std::vector<uint8_t>& job, std::string& error);
