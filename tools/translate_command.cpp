// `cutmon translate JOB [-o OUT] [options]`: a job file through the library,
// as the spooler would send it, to a file, standard output or a device.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/monitor_state.h"
#include "monitor/controller.h"
#include "tools/commands.h"
#include "tools/job_runner.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotOutput = 3;

const char kUsage[] =
    "usage: cutmon translate JOB [-o OUT] [options]\n"
    "\n"
    "Sends the job file JOB through the language monitor exactly as the print\n"
    "spooler would: InitializePrintMonitor, OpenPortEx, StartDocPort, WritePort\n"
    "in writes of --write-size bytes, EndDocPort, ClosePort. A job that begins\n"
    "with a header asking for translation (\"s,\", \"s,c0\", \"s,c1\") comes out\n"
    "re-ordered for cutting; any other job comes out unchanged.\n"
    "\n"
    "options:\n"
    "  -o, --output OUT     where the port's bytes go: a file (created or\n"
    "                       emptied), - for standard output (the default), or a\n"
    "                       device such as /dev/usb/lp0 or /dev/lp0\n"
    "  --port NAME          the port name, which decides the port kind: LPT...\n"
    "                       (status polling, when OUT is a parallel port device),\n"
    "                       USB... (retries), anything else one attempt per write\n"
    "                       (default FILE:)\n"
    "  --driver NAME        the printer's driver name (default \"Halvorne RZ41\");\n"
    "                       it picks the controller's model family\n"
    "  --printer NAME       the printer's name (default \"cutmon\")\n"
    "  --controller PATH    the controller program the registry would name for\n"
    "                       that model family, run for a \"c0\"/\"c1\" header\n"
    "                       (default: none installed)\n"
    "  --sort-mode N        SortMode setting (default 1)\n"
    "  --same-point N       SamePoint setting, in plotter units (default 1)\n"
    "  --same-block N       SameBlock setting, in plotter units (default 6)\n"
    "  --write-size N       bytes per WritePort call (default 65536)\n"
    "  --yes                answer every question OK: every page is output\n"
    "  --no                 answer every question Cancel\n"
    "  -h, --help           show this text\n"
    "\n"
    "Without --yes or --no the questions are asked on the terminal; with no\n"
    "terminal no one answers, which counts as not OK, as in the library.\n"
    "\n"
    "exit codes: 0 done; 1 the job could not be read or written; 2 usage error;\n"
    "3 part of the job was not output because a question was not answered OK\n"
    "on a run without a terminal.\n";

bool unansweredStop = false;
bool askedOnTerminal = false;

void ReportRefusal(const ShownMessage& m) {
    if (m.answer == IDOK || (m.style & 0xF) != 1) return;
    const char* why = askedOnTerminal ? "the question was answered Cancel"
                                      : "there was no terminal to answer the question";
    if (!askedOnTerminal) unansweredStop = true;
    if (state.job.writeCount == 0) {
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

// Parses a decimal number of 32 bits, as the registry's DWORD holds it.
bool ParseDword(const char* text, uint32_t& value) {
    if (text == nullptr || *text == 0 || std::strlen(text) > 10) return false;
    uint64_t v = 0;
    for (const char* p = text; *p != 0; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + uint64_t(*p - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

int Usage(const std::string& problem) {
    std::fprintf(stderr, "cutmon translate: %s\n(see cutmon translate --help)\n", problem.c_str());
    return kExitUsage;
}

}  // namespace

int RunTranslateCommand(int argc, char** argv) {
    JobRunOptions options;
    std::string jobPath;
    std::string outPath = "-";
    bool yes = false, no = false;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string value;
        bool hasValue = false;
        // "--name=value" and "--name value" alike
        std::string name = a;
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            name = a.substr(0, a.find('='));
            value = a.substr(a.find('=') + 1);
            hasValue = true;
        }
        auto takeValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        if (name == "-h" || name == "--help") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (name == "--yes" && !hasValue) {
            yes = true;
        } else if (name == "--no" && !hasValue) {
            no = true;
        } else if (name == "-o" || name == "--output") {
            if (!takeValue()) return Usage(name + " needs a file name");
            outPath = value;
        } else if (name == "--port" || name == "--driver" || name == "--printer") {
            if (!takeValue() || value.empty()) return Usage(name + " needs a name");
            WideString w = FromUtf8(value);
            if (name == "--port") options.port = w;
            if (name == "--driver") options.driver = w;
            if (name == "--printer") options.printer = w;
        } else if (name == "--controller") {
            if (!takeValue() || value.empty()) return Usage(name + " needs a path");
            options.controller = value;
        } else if (name == "--sort-mode" || name == "--same-point" || name == "--same-block" ||
                   name == "--write-size") {
            uint32_t n = 0;
            if (!takeValue()) return Usage(name + " needs a number");
            if (!ParseDword(value.c_str(), n)) {
                return Usage(name + ": '" + value + "' is not a number from 0 to 4294967295");
            }
            if (name == "--sort-mode") options.sortMode = n;
            if (name == "--same-point") options.samePoint = n;
            if (name == "--same-block") options.sameBlock = n;
            if (name == "--write-size") {
                if (n == 0) return Usage("--write-size must be at least 1");
                options.writeSize = n;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage("unknown option '" + a + "'");
        } else if (jobPath.empty()) {
            jobPath = a;
        } else {
            return Usage("more than one job file ('" + jobPath + "', '" + a + "')");
        }
    }
    if (jobPath.empty()) return Usage("no job file given");
    if (yes && no) return Usage("--yes and --no exclude each other");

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
