// The controller as a real child process: its command line split by the
// platform's rules and started directly, never through a shell.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_state.h"

extern char** environ;

namespace {
bool IsBlank(WideChar c) {
    return c == ' ' || c == '\t';
}
}  // namespace

std::vector<WideString> SplitCommandLine(const WideString& line) {
    std::vector<WideString> items;
    size_t i = 0;
    const size_t n = line.size();
    // The program: up to the next blank, or when quoted to the next quote.
    WideString program;
    if (i < n && line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') program.push_back(line[i++]);
        if (i < n) ++i;
    } else {
        while (i < n && !IsBlank(line[i])) program.push_back(line[i++]);
    }
    items.push_back(program);

    for (;;) {
        while (i < n && IsBlank(line[i])) ++i;
        if (i >= n) break;
        WideString item;
        bool quoted = false;
        while (i < n && (quoted || !IsBlank(line[i]))) {
            size_t backslashes = 0;
            while (i < n && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < n && line[i] == '"') {
                item.append(backslashes / 2, WideChar('\\'));
                if (backslashes % 2 == 1) {
                    item.push_back('"');
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                item.append(backslashes, WideChar('\\'));
                if (i < n && (quoted || !IsBlank(line[i]))) item.push_back(line[i++]);
            }
        }
        items.push_back(item);
    }
    return items;
}

bool RunAsJobUser(const WideChar* commandLine, uint32_t& exitCode) {
    WideString line = commandLine ? WideString(commandLine) : WideString();
    {
        auto hold = HoldPlatformState();
        PosixState& s = PlatformState();
        s.commandLines.push_back(line);
        if (s.simulateController) {
            if (!s.simulatedStartable) {
                SetLastErrorCode(ERROR_FILE_NOT_FOUND);
                return false;
            }
            exitCode = s.simulatedExitCode;
            return true;
        }
    }
    // A real child runs without the platform's lock: other threads go on.
    std::vector<WideString> items = SplitCommandLine(line);
    if (items.empty() || items[0].empty()) {
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return false;
    }
    std::vector<std::string> args;
    for (const WideString& item : items) args.push_back(ToUtf8(item));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Standard output may be the port itself (`cutmon translate` writes the
    // port's bytes there by default): what the controller prints goes to
    // standard error instead, never among the job's bytes.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        SetLastErrorCode(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    pid_t pid = 0;
    const bool spawned =
        posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO) == 0 &&
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) {
        SetLastErrorCode(ERROR_FILE_NOT_FOUND);
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            SetLastErrorCode(ERROR_GEN_FAILURE);
            return false;
        }
    }
    if (WIFEXITED(status)) {
        exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
    } else {
        // Killed by a signal: a code that is no verdict to go on.
        exitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
    }
    return true;
}
