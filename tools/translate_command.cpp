// `cutmon translate JOB [-o OUT] [options]`: a job file through the library,
// as the spooler would send it, to a file, standard output or a device.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "common/monitor_state.h"
#include "monitor/controller.h"
#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/job_runner.h"

namespace {

const char kAbout[] =
    "Sends the job file JOB through the language monitor exactly as the print\n"
    "spooler would: InitializePrintMonitor, OpenPortEx, StartDocPort, WritePort\n"
    "in writes of --write-size bytes, EndDocPort, ClosePort. A job that begins\n"
    "with a header asking for translation (\"s,\", \"s,c0\", \"s,c1\") comes out\n"
    "re-ordered for cutting; any other job comes out unchanged.\n";

const char kFooter[] =
    "Without --yes or --no the questions are asked on the terminal; with no\n"
    "terminal no one answers, which counts as not OK, as in the library.\n"
    "\n"
    "exit codes: 0 done; 1 the job could not be read or written; 2 usage error;\n"
    "3 part of the job was not output because a question was not answered OK\n"
    "on a run without a terminal.\n";

// Set by ReportRefusal and read once the job has run. It lives at file level because the callback
// is handed nothing but the message, so it has no other way back to RunTranslateCommand.
bool unansweredStop = false;
// Fixed before the job runs, so that ReportRefusal can tell a Cancel someone chose from a question
// nobody could answer.
bool askedOnTerminal = false;

void ReportRefusal(const ShownMessage& m) {
    if (m.answer == IDOK || (m.style & 0xF) != 1) return;
    const char* why = askedOnTerminal ? "the question was answered Cancel"
                                      : "there was no terminal to answer the question";
    if (!askedOnTerminal) unansweredStop = true;
    if (state.job.document.writeCount == 0) {
        std::fprintf(stderr,
                     "cutmon: the job was not output: the controller is not installed and %s; "
                     "--yes goes on without it, --controller PATH names one\n",
                     why);
    } else {
        std::fprintf(stderr,
                     "cutmon: page %d and the rest of the job were not output: %s; --yes "
                     "outputs every page\n",
                     state.job.pageNumber, why);
    }
}

}  // namespace

int RunTranslateCommand(int argc, char** argv) {
    JobRunOptions options;
    SettingOptions settings;
    std::string outPath = "-";
    std::string port, driver, printer, controller;
    std::optional<uint32_t> writeSize;
    bool yes = false, no = false;
    const CommandOption table[] = {
        {.shortName = "-o",
         .longName = "--output",
         .valueName = "OUT",
         .needs = "a file name",
         .help = "where the port's bytes go: a file (created or\n"
                 "emptied), - for standard output (the default), or a\n"
                 "device such as /dev/usb/lp0 or /dev/lp0",
         .text = &outPath},
        {.shortName = nullptr,
         .longName = "--port",
         .valueName = "NAME",
         .needs = "a name",
         .help = "the port name, which decides the port kind: LPT...\n"
                 "(status polling, when OUT is a parallel port device),\n"
                 "USB... (retries), anything else one attempt per write\n"
                 "(default FILE:)",
         .text = &port},
        {.shortName = nullptr,
         .longName = "--driver",
         .valueName = "NAME",
         .needs = "a name",
         .help = "the printer's driver name (default \"Halvorne RZ41\");\n"
                 "it picks the controller's model family",
         .text = &driver},
        {.shortName = nullptr,
         .longName = "--printer",
         .valueName = "NAME",
         .needs = "a name",
         .help = "the printer's name (default \"cutmon\")",
         .text = &printer},
        {.shortName = nullptr,
         .longName = "--controller",
         .valueName = "PATH",
         .needs = "a path",
         .help = "the controller program the registry would name for\n"
                 "that model family, run for a \"c0\"/\"c1\" header\n"
                 "(default: none installed)",
         .text = &controller},
        SortModeOption(settings),
        SamePointOption(settings),
        SameBlockOption(settings),
        {.shortName = nullptr,
         .longName = "--write-size",
         .valueName = "N",
         .needs = "a number",
         .help = "bytes per WritePort call (default 65536)",
         .number = &writeSize},
        {.shortName = nullptr,
         .longName = "--yes",
         .valueName = nullptr,
         .needs = nullptr,
         .help = "answer every question OK: every page is output",
         .flag = &yes},
        {.shortName = nullptr,
         .longName = "--no",
         .valueName = nullptr,
         .needs = nullptr,
         .help = "answer every question Cancel",
         .flag = &no},
    };
    const CommandSyntax syntax = {.name = "translate",
                                  .synopsis = "JOB [-o OUT] [options]",
                                  .about = kAbout,
                                  .options = table,
                                  .footer = kFooter};
    std::string jobPath;
    int exitCode = kExitOk;
    if (!ParseCommandLine(syntax, argc, argv, jobPath, exitCode)) return exitCode;
    if (jobPath.empty()) return UsageError(syntax, "no job file given");
    if (writeSize == 0u) return UsageError(syntax, "--write-size must be at least 1");
    if (yes && no) return UsageError(syntax, "--yes and --no exclude each other");
    options.sortMode = settings.sortMode;
    options.samePoint = settings.samePoint;
    options.sameBlock = settings.sameBlock;
    if (!port.empty()) options.port = FromUtf8(port);
    if (!driver.empty()) options.driver = FromUtf8(driver);
    if (!printer.empty()) options.printer = FromUtf8(printer);
    if (!controller.empty()) options.controller = controller;
    if (writeSize) options.writeSize = *writeSize;

    options.answers = yes ? PromptAnswers::Yes : no ? PromptAnswers::No : PromptAnswers::Terminal;
    askedOnTerminal = options.answers == PromptAnswers::Terminal && isatty(STDIN_FILENO);
    unansweredStop = false;
    if (options.answers == PromptAnswers::Terminal) options.onMessage = ReportRefusal;

    JobStream job;
    std::string error;
    if (!OpenJobStream(jobPath, job, error)) {
        std::fprintf(stderr, "cutmon translate: %s\n", error.c_str());
        return kExitFailed;
    }
    JobRunResult result = RunJobStreamToPath(job, options, outPath);
    CloseJobStream(job);
    if (!result.ok) {
        std::fprintf(stderr, "cutmon translate: %s: %s\n", jobPath.c_str(), result.error.c_str());
        return kExitFailed;
    }
    if (result.outputState == kControllerAlreadyRunning) {
        std::fprintf(stderr,
                     "cutmon: the controller reports that it is already running; the job was "
                     "not output\n");
    } else if (result.outputState != kGoOn && result.outputState != kOutputStopped) {
        std::fprintf(stderr, "cutmon: the controller exited with %u; the job was not output\n",
                     static_cast<unsigned>(result.outputState));
    }
    return unansweredStop ? kExitNotOutput : kExitOk;
}
