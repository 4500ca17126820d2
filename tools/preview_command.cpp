// `cutmon preview JOB -o OUT.svg`: an SVG picture of what the plotter will cut,
// in cutting order. Never runs the controller and never asks: every page is shown.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/commands.h"
#include "tools/job_view.h"
#include "tools/svg_writer.h"

namespace {

// Printed whole to stdout by --help with status 0, unlike usage errors, which go to stderr. The
// exit statuses at its end are the values RunPreviewCommand returns, so change both together.
const char kPreviewHelp[] =
    "usage: cutmon preview JOB -o OUT.svg [options]\n"
    "\n"
    "Translates JOB as the spooler would and draws what the plotter receives:\n"
    "every cut in its true shape (plotter axes, y up, scaled to fit), coloured\n"
    "from the first cut (dark violet) to the last (yellow), the lifted travel\n"
    "as thin dashed lines, each chain's start numbered in cutting order, one\n"
    "group per pen, one page after another, and a legend with the job's\n"
    "figures. The controller is never run and no page is asked about.\n"
    "\n"
    "options:\n"
    "  -o, --output OUT.svg  where the picture goes (required)\n"
    "  --sort-mode N         the SortMode setting (default 1)\n"
    "  --same-point N        the SamePoint setting (default 1)\n"
    "  --same-block N        the SameBlock setting (default 6)\n"
    "  -h, --help            this text\n"
    "\n"
    "exit status: 0 done, 1 the job could not be read or the picture not\n"
    "written, 2 wrong usage.\n";

// Returns the wrong-usage status itself, so a caller can report and leave in one return statement.
int Usage(const std::string& message) {
    std::fprintf(stderr, "cutmon preview: %s\nTry 'cutmon preview --help'.\n", message.c_str());
    return 2;
}

}  // namespace

// Arguments are settled first, then the job is loaded, the whole picture is built in memory, and
// only then is the output file opened. A job that fails to load therefore leaves an existing
// picture untouched.
int RunPreviewCommand(int argc, char** argv) {
    ViewArguments args;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string error;
        if (a == "-h" || a == "--help") {
            std::fputs(kPreviewHelp, stdout);
            return 0;
        }
        if (a == "-o" || a == "--output") {
            // Checked before the index moves, so a trailing -o never reads past argv. The next
            // argument is taken as the name even when it starts with a dash.
            if (i + 1 >= argc) return Usage(a + " needs a file name");
            out = argv[++i];
        } else if (a.rfind("--output=", 0) == 0) {
            // The prefix is 9 characters long. A bare "--output=" leaves the name empty, which the
            // check after the loop refuses.
            out = a.substr(9);
        } else if (!TakeViewArgument(argc, argv, i, args, error)) {
            return Usage(error);
        }
    }
    const std::string& job = args.job;
    if (job.empty()) return Usage("no job file given");
    if (out.empty()) return Usage("no output file given (-o OUT.svg)");

    JobView view;
    std::string error;
    if (!LoadJobView(job, args.settings, view, error)) {
        std::fprintf(stderr, "cutmon preview: %s\n", error.c_str());
        return 1;
    }
    InputTravel input;
    input.known = view.input.translated;
    // Kept in page order, because WriteSvg pairs these figures with the output pages by index.
    for (const InputPage& p : view.input.pages) input.perPage.push_back(p.travel);
    std::string svg = WriteSvg(view.reading, input, job);

    // Binary mode keeps the bytes as built, with no newline translation; an existing file is
    // emptied here.
    FILE* f = std::fopen(out.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "cutmon preview: %s: %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
    bool written = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
    // fclose stands first so that it runs even after a short write. Buffered bytes may fail only
    // at the close, so both results count.
    written = std::fclose(f) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "cutmon preview: %s: could not be written\n", out.c_str());
        return 1;
    }
    size_t chains = 0, cuts = 0;
    for (const OutputPage& p : view.reading.pages) {
        chains += p.chainCount;
        cuts += p.cuts.size();
    }
    std::fprintf(stderr, "cutmon preview: %s: %zu page(s), %zu chains, %zu segments -> %s\n",
                 job.c_str(), view.reading.pages.size(), chains, cuts, out.c_str());
    return 0;
}
