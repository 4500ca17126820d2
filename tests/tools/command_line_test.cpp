// The command line shared by `cutmon translate`, `preview` and `stats`: what
// the parser reads, and that every subcommand reports a usage error the same
// way, with nothing read or written.
#include "tools/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/monitor_state.h"
#include "tools/commands.h"

namespace {

struct Parsed {
    bool goOn = false;
    int exitCode = -1;
    std::string out, job, err, help;
    std::optional<uint32_t> number;
    bool flag = false;
};

Parsed Parse(std::vector<std::string> args) {
    Parsed p;
    const CommandOption table[] = {
        {.shortName = "-o",
         .longName = "--output",
         .valueName = "OUT",
         .needs = "a file name",
         .help = "where it goes,\nover two lines",
         .text = &p.out},
        {.shortName = nullptr,
         .longName = "--count",
         .valueName = "N",
         .needs = "a number",
         .help = "how many",
         .number = &p.number},
        {.shortName = nullptr,
         .longName = "--quiet",
         .valueName = nullptr,
         .needs = nullptr,
         .help = "say nothing",
         .flag = &p.flag},
    };
    const CommandSyntax syntax = {.name = "try",
                                  .synopsis = "JOB [options]",
                                  .about = "About it.\n",
                                  .options = table,
                                  .footer = "The end.\n"};
    args.insert(args.begin(), "try");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.goOn =
        ParseCommandLine(syntax, static_cast<int>(argv.size()), argv.data(), p.job, p.exitCode);
    p.help = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

TEST(CommandLineTest, ReadsTheTableAsDocumented) {
    struct Case {
        std::vector<std::string> args;
        std::string job, out;
        std::optional<uint32_t> number;
        bool flag;
    } cases[] = {
        {{}, "", "", std::nullopt, false},
        {{"job"}, "job", "", std::nullopt, false},
        {{"-"}, "-", "", std::nullopt, false},  // a file named "-"
        {{"-o", "a", "job"}, "job", "a", std::nullopt, false},
        {{"--output", "a", "--output=b", "job"}, "job", "b", std::nullopt, false},  // last counts
        {{"-o", "-", "job"}, "job", "-", std::nullopt, false},
        {{"-o", "--quiet"}, "", "--quiet", std::nullopt, false},  // the next argument, whatever
        {{"--count", "0"}, "", "", 0u, false},
        {{"--count=4294967295", "--quiet"}, "", "", 4294967295u, true},
        {{"--count", "0012"}, "", "", 12u, false},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        Parsed p = Parse(c.args);
        EXPECT_TRUE(p.goOn);
        EXPECT_EQ(p.job, c.job);
        EXPECT_EQ(p.out, c.out);
        EXPECT_EQ(p.number, c.number);
        EXPECT_EQ(p.flag, c.flag);
        EXPECT_EQ(p.err, "");
        EXPECT_EQ(p.help, "");
    }
}

TEST(CommandLineTest, RefusesWhatTheTableDoesNotTake) {
    struct Case {
        std::vector<std::string> args;
        const char* problem;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-x", "job"}, "unknown option '-x'"},
        {{"--output"}, "--output needs a file name"},
        {{"-o", ""}, "-o needs a file name"},
        {{"--output="}, "--output needs a file name"},
        {{"--count"}, "--count needs a number"},
        {{"--count", "-1"}, "--count: '-1' is not a number from 0 to 4294967295"},
        {{"--count=0x10"}, "--count: '0x10' is not a number from 0 to 4294967295"},
        {{"--count", "4294967296"}, "--count: '4294967296' is not a number from 0 to 4294967295"},
        {{"--count", " 1"}, "--count: ' 1' is not a number from 0 to 4294967295"},
        {{"--count="}, "--count: '' is not a number from 0 to 4294967295"},
        {{"--quiet=1"}, "--quiet takes no value"},
        {{"a", "b"}, "more than one job file ('a', 'b')"},
        {{"--bogus", "--help"}, "unknown option '--bogus'"},  // read in order
        {{"--help=1"}, "unknown option '--help=1'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        Parsed p = Parse(c.args);
        EXPECT_FALSE(p.goOn);
        EXPECT_EQ(p.exitCode, kExitUsage);
        EXPECT_EQ(p.err, std::string("cutmon try: ") + c.problem + "\nTry 'cutmon try --help'.\n");
        EXPECT_EQ(p.help, "");
    }
}

TEST(CommandLineTest, HelpComesFromTheTable) {
    const std::string expected =
        "usage: cutmon try JOB [options]\n"
        "\n"
        "About it.\n"
        "\n"
        "options:\n"
        "  -o, --output OUT  where it goes,\n"
        "                    over two lines\n"
        "  --count N         how many\n"
        "  --quiet           say nothing\n"
        "  -h, --help        show this text\n"
        "\n"
        "The end.\n";
    for (std::vector<std::string> args : {std::vector<std::string>{"-h"},
                                          {"--help", "--bogus"},
                                          {"job", "--count", "1", "--help"}}) {
        SCOPED_TRACE(args.front());
        Parsed p = Parse(args);
        EXPECT_FALSE(p.goOn);
        EXPECT_EQ(p.exitCode, kExitOk);
        EXPECT_EQ(p.help, expected);
        EXPECT_EQ(p.err, "");
    }
}

// The subcommands themselves: the same error in the same words, and nothing
// read or written before it is reported.
class SubcommandUsageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        char pattern[] = "/tmp/cutmon-usage-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        job = dir + "/job.plt";
        out = dir + "/out";
        std::ofstream(job) << "s,M0,0,D100,0 ";
    }
    void TearDown() override {
        ResetMonitorState();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string dir, job, out;
};

TEST_F(SubcommandUsageTest, EverySubcommandReportsUsageErrorsAlike) {
    struct Command {
        const char* name;
        int (*run)(int, char**);
        std::vector<std::string> valid;  // a complete command line, writing to `out`
    } commands[] = {
        {"translate", RunTranslateCommand, {job, "-o", out, "--yes"}},
        {"preview", RunPreviewCommand, {job, "-o", out}},
        {"stats", RunStatsCommand, {job}},
    };
    struct Problem {
        std::vector<std::string> extra;  // added to the valid command line
        std::string message;
    } problems[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--sort-mode"}, "--sort-mode needs a number"},
        {{"--same-point", "x"}, "--same-point: 'x' is not a number from 0 to 4294967295"},
        {{"--same-block=4294967296"},
         "--same-block: '4294967296' is not a number from 0 to 4294967295"},
        {{"--help=x"}, "unknown option '--help=x'"},
        {{job}, "more than one job file ('" + job + "', '" + job + "')"},
    };
    for (const Command& c : commands) {
        for (const Problem& p : problems) {
            std::vector<std::string> args = c.valid;
            args.insert(args.begin(), c.name);
            args.insert(args.end(), p.extra.begin(), p.extra.end());
            SCOPED_TRACE(std::string(c.name) + ": " + p.message);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            int rc = c.run(static_cast<int>(args.size()), argv.data());
            std::string stdoutText = testing::internal::GetCapturedStdout();
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(rc, kExitUsage);
            EXPECT_EQ(err, "cutmon " + std::string(c.name) + ": " + p.message + "\nTry 'cutmon " +
                               c.name + " --help'.\n");
            EXPECT_EQ(stdoutText, "");
            EXPECT_FALSE(std::filesystem::exists(out));
        }
        // The same command line without the problem runs.
        std::vector<std::string> args = c.valid;
        args.insert(args.begin(), c.name);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.run(static_cast<int>(args.size()), argv.data()), kExitOk) << c.name;
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        std::filesystem::remove(out);
    }
}

}  // namespace
