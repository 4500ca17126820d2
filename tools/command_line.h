// The command line of `cutmon translate`, `preview` and `stats`: one parser,
// so that the three read their options alike, print their help from the same
// table the parser reads, and report a usage error in one style.
//
// What is read, in order, left to right:
//   - "-h" or "--help": the help is printed to standard output and parsing
//     stops there (an error further on is not looked at);
//   - an option of the table, as "--name VALUE", "--name=VALUE" or, for one
//     with a short name, "-o VALUE" (the value is the next argument whatever
//     it looks like); a flag takes no value ("--yes=1" is an error); given
//     twice, the last one counts;
//   - any other argument that starts with "-" and is not "-" alone: an
//     unknown option;
//   - anything else: the job file ("-" is a file of that name), at most one.
// A usage error is printed to standard error as
//   cutmon COMMAND: PROBLEM
//   Try 'cutmon COMMAND --help'.
// and the command exits with kExitUsage.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// One option of a subcommand. Exactly one of `flag`, `text` and `number` is
// set: where the parser stores what it read.
struct CommandOption {
    const char* shortName;  // "-o", or nullptr
    const char* longName;   // "--output"
    // What the value is called in the help ("OUT", "N"); nullptr for a flag.
    const char* valueName;
    // What the usage error says a missing or empty value should have been
    // ("a file name" gives "-o needs a file name"). Numbers need "a number".
    const char* needs;
    const char* help;  // one or more lines, '\n' between them
    bool* flag = nullptr;
    // A text value, which may not be empty.
    std::string* text = nullptr;
    // A decimal number from 0 to 4294967295, as the registry's DWORD holds it.
    std::optional<uint32_t>* number = nullptr;
};

struct CommandSyntax {
    const char* name;      // "translate": the word after `cutmon`
    const char* synopsis;  // "JOB [-o OUT] [options]"
    const char* about;     // what the command does: the help's first paragraph
    std::span<const CommandOption> options;
    const char* footer;  // the help's last paragraphs: notes and exit codes
};

// The registry settings every subcommand takes, --sort-mode, --same-point and
// --same-block, stored in `settings` when given.
struct SettingOptions {
    std::optional<uint32_t> sortMode, samePoint, sameBlock;
};
CommandOption SortModeOption(SettingOptions& settings);
CommandOption SamePointOption(SettingOptions& settings);
CommandOption SameBlockOption(SettingOptions& settings);

// Reads argv[1..argc) (argv[0] is the subcommand) into the options' targets
// and `job` (left empty when no job file is named). Returns true when the
// command is to go on; false when it is to exit with `exitCode`: kExitOk
// after the help, kExitUsage after a usage error, either already printed.
bool ParseCommandLine(const CommandSyntax& syntax, int argc, char** argv, std::string& job,
                      int& exitCode);

// Prints `problem` as a usage error of the command; returns kExitUsage.
int UsageError(const CommandSyntax& syntax, const std::string& problem);

// The help text: usage line, about, the options of the table with "-h,
// --help" last, and the footer.
std::string CommandHelp(const CommandSyntax& syntax);
