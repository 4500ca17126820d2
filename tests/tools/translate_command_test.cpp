// `cutmon translate`: the options, the output file, messages naming the file
// and the reason, the exit codes, and a job read as it streams in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/monitor_state.h"
#include "platform/posix/platform_control.h"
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

// Writes `bytes` to the pipe or FIFO `fd` in pieces of 1 to 13 bytes, each
// only once the reader has taken all before it: every read at the other end
// returns at most one piece, so a write can only be whole by gathering reads.
// Closes `fd` at the end.
void FeedSlowly(int fd, const std::string& bytes) {
    size_t at = 0;
    for (size_t piece = 1; at < bytes.size(); piece = piece % 13 + 1) {
        size_t n = std::min(piece, bytes.size() - at);
        if (write(fd, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
        at += n;
        int unread = 1;
        while (ioctl(fd, FIONREAD, &unread) == 0 && unread > 0) usleep(20);
    }
    close(fd);
}

// A FIFO at `path` fed slowly with `bytes` by a thread of its own.
std::thread FeedFifo(const std::string& path, const std::string& bytes) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    return std::thread([path, bytes] { FeedSlowly(open(path.c_str(), O_WRONLY), bytes); });
}

std::vector<std::string> writesSeen;
void RecordWrite(const uint8_t* data, uint32_t length) {
    writesSeen.emplace_back(reinterpret_cast<const char*>(data), length);
}

std::vector<ShownMessage> messagesSeen;
void RecordMessage(const ShownMessage& m) {
    messagesSeen.push_back(m);
}

std::string PassThroughBytes(size_t n) {
    std::string bytes(n, 0);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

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

    // A job that cannot be read at all leaves the output as it was.
    std::string kept = File("kept", "kept");
    EXPECT_EQ(Run({missing, "-o", kept}), 1);
    EXPECT_EQ(Run({dir, "-o", kept}), 1);
    EXPECT_EQ(Read(kept), "kept");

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

// The job is read as it comes, yet every WritePort gets exactly --write-size
// bytes (the last one the rest), however the reads fall: the header still
// arrives whole in the first write, and the port's bytes are those of the
// whole job cut in memory.
TEST_F(TranslateCommandTest, AStreamedJobIsWrittenInWritesOfTheWriteSize) {
    const std::string translated = "s,H\nJ1\nM0,0\nD100,0\nTT0\nM5,5\nD50,5\nTT0\nM9,9\nD1,1\nH\n";
    struct Case {
        std::string job;
        uint32_t writeSize;
    };
    const std::vector<Case> cases = {
        {PassThroughBytes(1000), 1},
        {PassThroughBytes(1000), 64},
        {PassThroughBytes(1024), 64},  // ends at a write's end: no empty write after it
        {PassThroughBytes(1000), 1000},
        {PassThroughBytes(1000), 4096},
        {PassThroughBytes(1000), 4294967295u},
        {"", 64},
        {translated, 2},  // the header alone in the first write
        {translated, 5},
        {translated, 64},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.job.size()) + " bytes in writes of " +
                     std::to_string(c.writeSize));
        JobRunOptions options;
        options.answers = PromptAnswers::Yes;
        options.writeSize = c.writeSize;
        std::vector<uint8_t> expected;
        ASSERT_TRUE(
            RunJobToMemory(std::vector<uint8_t>(c.job.begin(), c.job.end()), options, expected).ok);

        std::string fifo = dir + "/fifo" + std::to_string(n++);
        std::thread feeder = FeedFifo(fifo, c.job);
        JobStream stream;
        std::string error;
        ASSERT_TRUE(OpenJobStream(fifo, stream, error)) << error;
        writesSeen.clear();
        options.onWrite = RecordWrite;
        std::string out = dir + "/out";
        JobRunResult r = RunJobStreamToPath(stream, options, out);
        CloseJobStream(stream);
        feeder.join();
        ASSERT_TRUE(r.ok) << r.error;

        std::string joined;
        for (size_t i = 0; i < writesSeen.size(); ++i) {
            if (i + 1 < writesSeen.size()) {
                EXPECT_EQ(writesSeen[i].size(), c.writeSize) << "write " << i;
            } else {
                EXPECT_GE(writesSeen[i].size(), 1u);
                EXPECT_LE(writesSeen[i].size(), c.writeSize);
            }
            joined += writesSeen[i];
        }
        EXPECT_EQ(joined, c.job);
        EXPECT_EQ(Read(out), std::string(expected.begin(), expected.end()));
    }
}

// A FIFO and standard input (as /dev/stdin) are job files like any other.
TEST_F(TranslateCommandTest, TheJobMayComeFromAFifoOrStandardInput) {
    const std::vector<std::vector<std::string>> cases = {
        {"--yes", "--write-size", "5"},
        {"--no"},
        {"--yes", "--write-size", "3", "--sort-mode", "0"},
    };
    std::string pages = File("pages", kTwoPages);
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0] + (c.size() > 2 ? " " + c[2] : ""));
        std::vector<std::string> args = {pages, "-o", dir + "/expected"};
        args.insert(args.end(), c.begin(), c.end());
        ASSERT_EQ(Run(args), 0) << err;
        std::string expected = Read(dir + "/expected");

        std::string fifo = dir + "/fifo";
        std::thread feeder = FeedFifo(fifo, kTwoPages);
        args[0] = fifo;
        args[2] = dir + "/out";
        EXPECT_EQ(Run(args), 0) << err;
        feeder.join();
        EXPECT_EQ(Read(dir + "/out"), expected);
        unlink(fifo.c_str());

        int p[2];
        ASSERT_EQ(pipe(p), 0);
        int savedStdin = dup(STDIN_FILENO);
        ASSERT_EQ(dup2(p[0], STDIN_FILENO), STDIN_FILENO);
        close(p[0]);
        feeder = std::thread(FeedSlowly, p[1], kTwoPages);
        args[0] = "/dev/stdin";
        int code = Run(args);
        feeder.join();
        dup2(savedStdin, STDIN_FILENO);
        close(savedStdin);
        EXPECT_EQ(code, 0) << err;
        EXPECT_EQ(Read(dir + "/out"), expected);
    }
}

// A prompt after every page reaches the observer and the terminal's report,
// but the record of shown messages does not grow with the job's pages.
TEST_F(TranslateCommandTest, MessagesAreNotKeptForTheWholeJob) {
    std::string job = "s,";
    const int pages = 3000;
    for (int i = 0; i < pages; ++i) job += "M0,0\nD" + std::to_string(i + 1) + ",1\nTT0\n";
    job += "H\n";
    std::string jobPath = File("pages", job);

    std::string out = dir + "/out";
    EXPECT_EQ(Run({jobPath, "-o", out, "--yes"}), 0) << err;
    EXPECT_TRUE(ShownMessages().empty()) << ShownMessages().size();

    JobStream stream;
    std::string error;
    ASSERT_TRUE(OpenJobStream(jobPath, stream, error)) << error;
    JobRunOptions options;
    options.answers = PromptAnswers::Yes;
    options.onMessage = RecordMessage;
    messagesSeen.clear();
    JobRunResult r = RunJobStreamToPath(stream, options, dir + "/out2");
    CloseJobStream(stream);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(ShownMessages().empty()) << ShownMessages().size();
    // One prompt for each page after the first, the last one for the page
    // after the last page end.
    ASSERT_EQ(messagesSeen.size(), size_t(pages));
    EXPECT_EQ(messagesSeen.back().answer, IDOK);
    EXPECT_NE(ToUtf8(messagesSeen.back().text).find("There is " + std::to_string(pages + 1)),
              std::string::npos)
        << ToUtf8(messagesSeen.back().text);
    EXPECT_EQ(Read(dir + "/out2"), Read(out));
}

TEST_F(TranslateCommandTest, TheStandInKeepsShownMessagesOnlyWhileAskedTo) {
    ResetPlatform();
    SetMessageObserver(RecordMessage);
    ScriptMessageAnswers({IDCANCEL, IDOK});
    messagesSeen.clear();
    KeepShownMessages(false);
    EXPECT_EQ(ShowMessageToUsers(u"first", u"title", 1), IDCANCEL);
    EXPECT_TRUE(ShownMessages().empty());
    ASSERT_EQ(messagesSeen.size(), 1u);
    EXPECT_EQ(messagesSeen[0].text, u"first");
    EXPECT_EQ(messagesSeen[0].title, u"title");
    EXPECT_EQ(messagesSeen[0].answer, IDCANCEL);

    KeepShownMessages(true);
    EXPECT_EQ(ShowMessageToUsers(u"second", u"title", 1), IDOK);
    ASSERT_EQ(ShownMessages().size(), 1u);
    EXPECT_EQ(ShownMessages()[0].text, u"second");
    EXPECT_EQ(messagesSeen.size(), 2u);

    // A reset keeps them again.
    KeepShownMessages(false);
    ResetPlatform();
    ShowMessageToUsers(u"third", u"title", 1);
    EXPECT_EQ(ShownMessages().size(), 1u);
    ResetPlatform();
}
