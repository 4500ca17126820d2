// The subcommands of `cutmon`. Each takes the arguments after its name
// (argv[0] is the subcommand) and returns the process's exit code: 0 on
// success, 1 when the job failed, 2 for a usage error.
#pragma once

int RunTranslateCommand(int argc, char** argv);
int RunPreviewCommand(int argc, char** argv);
int RunStatsCommand(int argc, char** argv);
