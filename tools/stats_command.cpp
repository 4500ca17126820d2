// `cutmon stats JOB [--json]`: the figures of a job per page and in total.
#include <cstdio>
#include <string>

#include "tools/commands.h"
#include "tools/job_stats.h"
#include "tools/job_view.h"

namespace {

// Goes to stdout with status 0 when asked for; usage errors go to stderr and only point to it.
const char kStatsHelp[] =
    "usage: cutmon stats JOB [--json] [options]\n"
    "\n"
    "Translates JOB as the spooler would and prints, per page and for the job:\n"
    "commands, segments by kind, chains (open and closed), the deepest nesting,\n"
    "the cut length, the lifted travel in the input's order and in the cutting\n"
    "order, and the blade lifts. Lengths are in plotter units. The controller\n"
    "is never run and no page is asked about.\n"
    "\n"
    "options:\n"
    "  --json                JSON instead of a table\n"
    "  --sort-mode N         the SortMode setting (default 1)\n"
    "  --same-point N        the SamePoint setting (default 1)\n"
    "  --same-block N        the SameBlock setting (default 6)\n"
    "  -h, --help            this text\n"
    "\n"
    "exit status: 0 done, 1 the job could not be read, 2 wrong usage.\n";

// Returns 2, the wrong-usage status in the help text, so that the argument loop can return its
// result directly.
int Usage(const std::string& message) {
    std::fprintf(stderr, "cutmon stats: %s\nTry 'cutmon stats --help'.\n", message.c_str());
    return 2;
}

}  // namespace

// Nothing is loaded until every argument has been accepted, and nothing but the finished report or
// the help reaches stdout. Messages go to stderr, so --json output can be piped without stray
// text.
int RunStatsCommand(int argc, char** argv) {
    ViewArguments args;
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string error;
        if (a == "-h" || a == "--help") {
            std::fputs(kStatsHelp, stdout);
            return 0;
        }
        if (a == "--json") {
            json = true;
        } else if (!TakeViewArgument(argc, argv, i, args, error)) {
            // An argument that neither this loop nor TakeViewArgument accepts ends the command
            // before any file is read.
            return Usage(error);
        }
    }
    const std::string& job = args.job;
    if (job.empty()) return Usage("no job file given");

    JobView view;
    std::string error;
    if (!LoadJobView(job, args.settings, view, error)) {
        std::fprintf(stderr, "cutmon stats: %s\n", error.c_str());
        return 1;
    }
    // Needs both sides of the view: the reading for the cutting order, the input for the travel in
    // its own order.
    JobStats stats = ComputeStats(view.reading, view.input);
    std::string text = json ? FormatStatsJson(stats) : FormatStatsTable(stats);
    std::fputs(text.c_str(), stdout);
    // stdout is buffered, so a write error such as a full disk may show only at this flush; it
    // then gives status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
