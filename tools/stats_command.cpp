// `cutmon stats JOB [--json]`: the figures of a job per page and in total.
#include <cstdio>
#include <string>

#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/job_stats.h"
#include "tools/job_view.h"

namespace {

const char kAbout[] =
    "Translates JOB as the spooler would and prints, per page and for the job:\n"
    "commands, segments by kind, chains (open and closed), the deepest nesting,\n"
    "the cut length, the lifted travel in the input's order and in the cutting\n"
    "order, and the blade lifts. Lengths are in plotter units. The controller\n"
    "is never run and no page is asked about.\n";

const char kFooter[] = "exit codes: 0 done; 1 the job could not be read; 2 usage error.\n";

}  // namespace

int RunStatsCommand(int argc, char** argv) {
    SettingOptions settings;
    bool json = false;
    const CommandOption table[] = {
        {.shortName = nullptr,
         .longName = "--json",
         .valueName = nullptr,
         .needs = nullptr,
         .help = "JSON instead of a table",
         .flag = &json},
        SortModeOption(settings),
        SamePointOption(settings),
        SameBlockOption(settings),
    };
    const CommandSyntax syntax = {.name = "stats",
                                  .synopsis = "JOB [--json] [options]",
                                  .about = kAbout,
                                  .options = table,
                                  .footer = kFooter};
    std::string job;
    int exitCode = kExitOk;
    if (!ParseCommandLine(syntax, argc, argv, job, exitCode)) return exitCode;
    if (job.empty()) return UsageError(syntax, "no job file given");

    JobView view;
    std::string error;
    if (!LoadJobView(job, ViewSettingsOf(settings), view, error)) {
        std::fprintf(stderr, "cutmon stats: %s\n", error.c_str());
        return kExitFailed;
    }
    JobStats stats = ComputeStats(view.reading, view.input);
    std::string text = json ? FormatStatsJson(stats) : FormatStatsTable(stats);
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}
