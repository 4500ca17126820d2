// Messages to the user: answered as the command chose (always the same
// answer, or on the terminal), or by the answers a test scripted.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/posix/posix_state.h"

namespace {

constexpr int32_t kNoAnswer = 0;
constexpr int32_t kIdYes = 6;
constexpr int32_t kIdNo = 7;

// Asks on the terminal with the buttons of the style; 0 when standard input
// is no terminal or is closed.
int32_t AskOnTerminal(const ShownMessage& m) {
    if (!isatty(STDIN_FILENO)) return kNoAnswer;
    std::fprintf(stderr, "\n[%s]\n%s\n", ToUtf8(m.title).c_str(), ToUtf8(m.text).c_str());
    const uint32_t buttons = m.style & 0xF;
    for (;;) {
        if (buttons == MB_OK) {
            std::fprintf(stderr, "Press Enter for OK: ");
        } else if (buttons == 4) {
            std::fprintf(stderr, "Yes or No? [y/n]: ");
        } else {
            std::fprintf(stderr, "OK or Cancel? [o/c]: ");
        }
        std::fflush(stderr);
        char line[64];
        if (std::fgets(line, sizeof line, stdin) == nullptr) return kNoAnswer;
        char c = line[0];
        if (buttons == MB_OK) return IDOK;
        if (buttons == 4) {
            if (c == 'y' || c == 'Y') return kIdYes;
            if (c == 'n' || c == 'N') return kIdNo;
            continue;
        }
        if (c == 'o' || c == 'O' || c == 'y' || c == 'Y') return IDOK;
        if (c == 'c' || c == 'C' || c == 'n' || c == 'N') return IDCANCEL;
    }
}

}  // namespace

void SetMessageFallback(MessageFallback mode, int32_t answer) {
    auto hold = HoldPlatformState();
    PlatformState().fallback = mode;
    PlatformState().fallbackAnswer = answer;
}

void SetMessageObserver(void (*observer)(const ShownMessage& message)) {
    auto hold = HoldPlatformState();
    PlatformState().observer = observer;
}

int32_t ShowMessageToUsers(const WideChar* text, const WideChar* title, uint32_t style) {
    ShownMessage m{text ? WideString(text) : WideString(), title ? WideString(title) : WideString(),
                   style, kNoAnswer};
    bool askTerminal = false;
    {
        auto hold = HoldPlatformState();
        PosixState& s = PlatformState();
        if (s.nextAnswer < s.scriptedAnswers.size()) {
            m.answer = s.scriptedAnswers[s.nextAnswer++];
        } else if (s.fallback == MessageFallback::Always) {
            m.answer = s.fallbackAnswer;
        } else {
            askTerminal = s.fallback == MessageFallback::Terminal;
        }
    }
    if (askTerminal) {
        // One question on the terminal at a time; the others' platform calls
        // go on while it waits for its answer.
        static std::mutex terminal;
        std::lock_guard<std::mutex> one(terminal);
        m.answer = AskOnTerminal(m);
    }
    void (*observer)(const ShownMessage&) = nullptr;
    {
        auto hold = HoldPlatformState();
        if (PlatformState().keepShown) PlatformState().shown.push_back(m);
        observer = PlatformState().observer;
    }
    if (observer != nullptr) observer(m);
    return m.answer;
}
