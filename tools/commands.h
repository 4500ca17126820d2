// The subcommands of `cutmon`. Each takes the arguments after its name
// (argv[0] is the subcommand) and returns the process's exit code.
#pragma once

// The exit codes every subcommand keeps to; scripts rely on them.
constexpr int kExitOk = 0;      // done
constexpr int kExitFailed = 1;  // the job could not be read, or its output not written
constexpr int kExitUsage = 2;   // a usage error: nothing was read or written
// `translate` only: part of the job was not output because a question was
// not answered OK on a run without a terminal.
constexpr int kExitNotOutput = 3;

int RunTranslateCommand(int argc, char** argv);
int RunPreviewCommand(int argc, char** argv);
int RunStatsCommand(int argc, char** argv);
