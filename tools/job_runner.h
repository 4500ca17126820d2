// Runs a job file through the library's entry points exactly as the spooler
// would, on the POSIX stand-in of the platform: InitializePrintMonitor with
// the settings, OpenPortEx on the command's own port monitor, StartDocPort,
// WritePort in writes of a fixed size (passing again what a write left, as
// the spooler does), EndDocPort and ClosePort. Shared by `cutmon translate`,
// `cutmon preview` and `cutmon stats`.
//
// The messages the library shows reach `onMessage` only: the stand-in's
// record of shown messages is off for the run, since a job of a million
// pages would otherwise hold a million prompts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/posix_platform.h"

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
    // Called before every WritePort call with the bytes handed over.
    void (*onWrite)(const uint8_t* data, uint32_t length) = nullptr;
};

struct JobRunResult {
    bool ok = false;
    std::string error;        // why not, when !ok
    int32_t outputState = 0;  // the job's outputState at its end (2: output went on)
};

// A job file read as the job goes, one write ahead of the port, so that a
// stream of any length (a FIFO, /dev/stdin) needs the memory of one write.
struct JobStream {
    int fd = -1;
    std::vector<uint8_t> write;  // the next write's bytes
    bool atEnd = false;          // the end of the file was read
};

// Opens `path` for reading (any file: "-" is a file of that name). False,
// with `error` naming the path and the reason, when it cannot be opened.
bool OpenJobStream(const std::string& path, JobStream& stream, std::string& error);
// Reads the next write into `stream.write`: `writeSize` bytes, gathered over
// as many reads as it takes, fewer only at the end of the file (none after
// it). False, with `error` giving the reason, when a read fails.
bool ReadNextWrite(JobStream& stream, uint32_t writeSize, std::string& error);
void CloseJobStream(JobStream& stream);

// Runs the job read from `stream` with the port monitor writing to `outPath`
// ("-": standard output; a device such as a printer node is written as it
// is). The first write is read before `outPath` is opened, so a job file that
// cannot be read at all leaves the output untouched. A read that fails later
// ends the job there, as a failed WritePort does.
JobRunResult RunJobStreamToPath(JobStream& stream, const JobRunOptions& options,
                                const std::string& outPath);

// The same, collecting what reaches the port in `output`.
JobRunResult RunJobToMemory(const std::vector<uint8_t>& job, const JobRunOptions& options,
                            std::vector<uint8_t>& output);

// Reads a whole file; false with `error` naming it and the reason.
bool ReadJobFile(const std::string& path, std::vector<uint8_t>& job, std::string& error);
