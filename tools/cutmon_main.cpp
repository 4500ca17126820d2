// The `cutmon` command: the language monitor's main job on Linux.
#include <malloc.h>

#include <cstdio>
#include <cstring>

#include "tools/commands.h"

namespace {

const char kUsage[] =
    "usage: cutmon COMMAND [arguments]\n"
    "\n"
    "commands:\n"
    "  translate JOB [-o OUT]   send a job file through the language monitor, as the\n"
    "                           print spooler would, to a file, standard output or a\n"
    "                           plotter device\n"
    "  preview                  draw what a job cuts (cutmon preview --help)\n"
    "  stats                    figures of a job's cuts (cutmon stats --help)\n"
    "\n"
    "cutmon COMMAND --help shows the options of a command.\n";

}  // namespace

int main(int argc, char** argv) {
    // The library frees a page's store at every page end and builds the next
    // one at once. Left to itself, glibc hands that memory back to the system
    // at every page (unmapping the larger blocks, trimming the top of the
    // heap) and takes it again with fresh page faults, which makes a job of
    // many small pages several times slower. These are the limits its own
    // adaptive thresholds reach at most on a 64-bit system, set from the start.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "-h") == 0 || std::strcmp(command, "--help") == 0 ||
        std::strcmp(command, "help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (std::strcmp(command, "translate") == 0) return RunTranslateCommand(argc - 1, argv + 1);
    if (std::strcmp(command, "preview") == 0) return RunPreviewCommand(argc - 1, argv + 1);
    if (std::strcmp(command, "stats") == 0) return RunStatsCommand(argc - 1, argv + 1);
    std::fprintf(stderr, "cutmon: unknown command '%s'\n\n%s", command, kUsage);
    return 2;
}
