// `cutmon translate`: the options, the output file, messages naming the file
// and the reason, and the exit codes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/monitor_state.h"
#include "tools/commands.h"
#include "tools/job_runner.h"

namespace {

const std::string kJob =
    "s,H\nJ1\nM0,0\nD100,0,100,100,0,100,0,0\nM20,20\nD80,20,80,80,20,80,20,20\nH\n";
const std::string kTwoPages = "s,H\nM0,0\nD100,0\nTT0\nM5,5\nD50,5\nH\n";

class TranslateCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        char pattern[] = "/tmp/cutmon-translate-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        ResetMonitorState();
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string File(const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs the subcommand; its standard error is kept in `err`.
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), "translate");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStderr();
        int code = RunTranslateCommand(static_cast<int>(args.size()), argv.data());
        err = testing::internal::GetCapturedStderr();
        return code;
    }
    std::string dir;
    std::string err;
};

}  // namespace

TEST_F(TranslateCommandTest, TranslatesAJobIntoAFile) {
    std::string job = File("job", kJob);
    std::string out = dir + "/out";
    EXPECT_EQ(Run({job, "-o", out}), 0) << err;
    EXPECT_EQ(Read(out),
              "H \nJ1 M20,20,D80,20,80,80,20,80,20,20\nM0,0,D100,0,100,100,0,100,0,0\nH \n");
    // The same in writes of 5 bytes, and with the options written with "=".
    EXPECT_EQ(Run({job, "--output=" + out, "--write-size=5"}), 0) << err;
    EXPECT_EQ(Read(out),
              "H \nJ1 M20,20,D80,20,80,80,20,80,20,20\nM0,0,D100,0,100,100,0,100,0,0\nH \n");
    EXPECT_EQ(Run({job, "-o", out, "--sort-mode", "0"}), 0) << err;
    EXPECT_EQ(Read(out),
              "H \nJ1 M0,0,D100,0,100,100,0,100,0,0\nM20,20,D80,20,80,80,20,80,20,20\nH \n");
}

TEST_F(TranslateCommandTest, AJobWithoutAHeaderPassesUnchangedOnEveryPortKind) {
    std::string bytes = "IN;\x01\xff\x80PD1,1;";
    std::string job = File("plain", bytes);
    for (const char* port : {"FILE:", "USB001", "LPT1:"}) {
        std::string out = dir + "/out";
        EXPECT_EQ(Run({job, "-o", out, "--port", port}), 0) << err;
        EXPECT_EQ(Read(out), bytes) << port;
    }
}

TEST_F(TranslateCommandTest, PagePromptsFollowYesAndNoAndWithoutATerminalStop) {
    std::string job = File("pages", kTwoPages);
    std::string out = dir + "/out";
    EXPECT_EQ(Run({job, "-o", out, "--yes"}), 0) << err;
    std::string all = Read(out);
    EXPECT_EQ(Run({job, "-o", out, "--no"}), 0) << err;
    std::string first = Read(out);
    EXPECT_EQ(first, "H TT0,\nM0,0,D100,0\n");
    EXPECT_GT(all.size(), first.size());
    // Under ctest standard input is no terminal: no one answers.
    EXPECT_EQ(Run({job, "-o", out}), 3);
    EXPECT_EQ(Read(out), first);
    EXPECT_NE(err.find("page 2"), std::string::npos) << err;
    EXPECT_NE(err.find("--yes"), std::string::npos) << err;
}

TEST_F(TranslateCommandTest, TheControllerOptionRunsAProgram) {
    std::string script =
        File("controller", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args\"\nexit 2\n");
    chmod(script.c_str(), 0755);
    std::string job = File("c1", "c1IN;");
    std::string out = dir + "/out";
    EXPECT_EQ(Run({job, "-o", out, "--controller", script, "--driver", "Halvorne VX35", "--printer",
                   "Desk cutter"}),
              0)
        << err;
    EXPECT_EQ(Read(out), "IN;");
    EXPECT_EQ(Read(dir + "/args"), "/cutmode /model Halvorne VX35 /driver Desk cutter\n");

    // Without a controller, --no answers the "not installed" question.
    EXPECT_EQ(Run({job, "-o", out, "--no"}), 0) << err;
    EXPECT_EQ(Read(out), "");
    EXPECT_EQ(Run({job, "-o", out}), 3);
    EXPECT_NE(err.find("controller is not installed"), std::string::npos) << err;
}

TEST_F(TranslateCommandTest, ErrorsNameTheFileAndTheReason) {
    std::string missing = dir + "/missing.job";
    EXPECT_EQ(Run({missing}), 1);
    EXPECT_NE(err.find(missing), std::string::npos) << err;
    EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;

    EXPECT_EQ(Run({dir}), 1);  // a directory
    EXPECT_NE(err.find("Is a directory"), std::string::npos) << err;

    std::string job = File("job", kJob);
    std::string unwritable = dir + "/no/such/dir/out";
    EXPECT_EQ(Run({job, "-o", unwritable}), 1);
    EXPECT_NE(err.find(unwritable), std::string::npos) << err;

    // An output that takes nothing fails the run on every port kind, also on a
    // USB port, whose writes are otherwise retried until the port takes bytes.
    std::string plain = File("plain", "IN;PD1,1;");
    for (const char* port : {"FILE:", "USB001"}) {
        for (const std::string& j : {job, plain}) {
            SCOPED_TRACE(std::string(port) + " " + j);
            EXPECT_EQ(Run({j, "-o", "/dev/full", "--port", port}), 1);
            EXPECT_NE(err.find("/dev/full"), std::string::npos) << err;
            EXPECT_NE(err.find("No space left"), std::string::npos) << err;
        }
    }
}

TEST_F(TranslateCommandTest, UsageErrors) {
    std::string job = File("job", kJob);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {job, job},
        {job, "--bogus"},
        {job, "-o"},
        {job, "--sort-mode", "x"},
        {job, "--same-point", "-1"},
        {job, "--same-block", "4294967296"},
        {job, "--write-size", "0"},
        {job, "--yes", "--no"},
        {job, "--port"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c), 2) << (c.empty() ? "" : c.back());
        EXPECT_NE(err.find("--help"), std::string::npos) << err;
    }
}

TEST_F(TranslateCommandTest, HelpListsEveryOption) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Run({"--help"}), 0);
    std::string help = testing::internal::GetCapturedStdout();
    for (const char* option :
         {"-o, --output", "--port", "--driver", "--printer", "--controller", "--sort-mode",
          "--same-point", "--same-block", "--write-size", "--yes", "--no", "--help"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

TEST_F(TranslateCommandTest, TheRunnerCollectsOutputInMemory) {
    std::vector<uint8_t> job(kJob.begin(), kJob.end());
    JobRunOptions options;
    options.answers = PromptAnswers::Yes;
    std::vector<uint8_t> output;
    JobRunResult r = RunJobToMemory(job, options, output);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(std::string(output.begin(), output.end()),
              "H \nJ1 M20,20,D80,20,80,80,20,80,20,20\nM0,0,D100,0,100,100,0,100,0,0\nH \n");
    EXPECT_EQ(r.outputState, 2);
}
