#include "tests/monitor/scripted_translation.h"

#include "common/monitor_state.h"
#include "emit/path_emission.h"
#include "monitor/flush_output.h"
#include "translate/interpreter.h"
#include "translate/translation_state.h"

ScriptedTranslation scripted;

namespace {

template <typename T>
T Next(std::vector<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T v = queue.front();
    queue.erase(queue.begin());
    return v;
}

// Static because pageCarry still points here after Answer returns; a later PageEnd overwrites it.
uint8_t restBytes[256];

InterpretResult Answer(std::vector<InterpretResult>& queue) {
    InterpretResult r = Next(queue, DataUsed);
    if (r == PageEnd) {
        // A rest longer than 256 bytes is cut to the buffer, and pendingLength gets the cut
        // length.
        size_t n = scripted.restAtPageEnd.size() < sizeof restBytes ? scripted.restAtPageEnd.size()
                                                                    : sizeof restBytes;
        for (size_t i = 0; i < n; ++i) restBytes[i] = uint8_t(scripted.restAtPageEnd[i]);
        state.reader.pageCarry = restBytes;
        state.reader.pendingLength = static_cast<int32_t>(n);
    }
    return r;
}

}  // namespace

void ResetScriptedTranslation() {
    scripted = ScriptedTranslation{};
}

int32_t InitTranslation(int32_t samePoint, int32_t sameBlock, bool firstOfJob) {
    scripted.calls.push_back(std::string("Init ") + (firstOfJob ? "first " : "next ") +
                             std::to_string(samePoint) + " " + std::to_string(sameBlock));
    if (!firstOfJob) {
        state.reader.pendingStart = state.reader.pageCarry;
        state.reader.pageCarry = nullptr;
    }
    int32_t r = Next(scripted.initResults, 0);
    // Just a result of 0 counts as live, so a failed start needs no release.
    if (r == 0) scripted.live += 1;
    return r;
}

void ReleaseTranslation() {
    scripted.calls.push_back("Release");
    if (scripted.live > 0) scripted.live -= 1;
}

InterpretResult InterpretCommands(const uint8_t* data, int32_t length) {
    scripted.calls.push_back("Interpret " +
                             std::string(reinterpret_cast<const char*>(data), size_t(length)));
    return Answer(scripted.interpretResults);
}

InterpretResult InterpretFinalData() {
    scripted.calls.push_back("Final");
    return Answer(scripted.finalResults);
}

int32_t EmitPage(int32_t sortMode) {
    scripted.calls.push_back("Emit " + std::to_string(sortMode));
    scripted.pagesEmitted += 1;
    std::string text = "<page " + std::to_string(scripted.pagesEmitted) + ">";
    return FlushOutput(reinterpret_cast<const uint8_t*>(text.data()),
                       static_cast<int32_t>(text.size()));
}
