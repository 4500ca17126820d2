// `cutmon preview JOB -o OUT.svg`: an SVG picture of what the plotter will cut,
// in cutting order. Never runs the controller and never asks: every page is shown.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/command_line.h"
#include "tools/commands.h"
#include "tools/job_view.h"
#include "tools/svg_writer.h"

namespace {

const char kAbout[] =
    "Translates JOB as the spooler would and draws what the plotter receives:\n"
    "every cut in its true shape (plotter axes, y up, scaled to fit), coloured\n"
    "from the first cut (dark violet) to the last (yellow), the lifted travel\n"
    "as thin dashed lines, each chain's start numbered in cutting order, one\n"
    "group per pen, one page after another, and a legend with the job's\n"
    "figures. The controller is never run and no page is asked about.\n";

const char kFooter[] =
    "exit codes: 0 done; 1 the job could not be read or the picture not\n"
    "written; 2 usage error.\n";

}  // namespace

int RunPreviewCommand(int argc, char** argv) {
    SettingOptions settings;
    std::string out;
    const CommandOption table[] = {
        {.shortName = "-o",
         .longName = "--output",
         .valueName = "OUT.svg",
         .needs = "a file name",
         .help = "where the picture goes (required)",
         .text = &out},
        SortModeOption(settings),
        SamePointOption(settings),
        SameBlockOption(settings),
    };
    const CommandSyntax syntax = {.name = "preview",
                                  .synopsis = "JOB -o OUT.svg [options]",
                                  .about = kAbout,
                                  .options = table,
                                  .footer = kFooter};
    std::string job;
    int exitCode = kExitOk;
    if (!ParseCommandLine(syntax, argc, argv, job, exitCode)) return exitCode;
    if (job.empty()) return UsageError(syntax, "no job file given");
    if (out.empty()) return UsageError(syntax, "no output file given (-o OUT.svg)");

    JobView view;
    std::string error;
    if (!LoadJobView(job, ViewSettingsOf(settings), view, error)) {
        std::fprintf(stderr, "cutmon preview: %s\n", error.c_str());
        return kExitFailed;
    }
    InputTravel input;
    input.known = view.input.translated;
    for (const InputPage& p : view.input.pages) input.perPage.push_back(p.travel);
    std::string svg = WriteSvg(view.reading, input, job);

    FILE* f = std::fopen(out.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "cutmon preview: %s: %s\n", out.c_str(), std::strerror(errno));
        return kExitFailed;
    }
    bool written = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
    written = std::fclose(f) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "cutmon preview: %s: could not be written\n", out.c_str());
        return kExitFailed;
    }
    size_t chains = 0, cuts = 0;
    for (const OutputPage& p : view.reading.pages) {
        chains += p.chainCount;
        cuts += p.cuts.size();
    }
    std::fprintf(stderr, "cutmon preview: %s: %zu page(s), %zu chains, %zu segments -> %s\n",
                 job.c_str(), view.reading.pages.size(), chains, cuts, out.c_str());
    return kExitOk;
}
