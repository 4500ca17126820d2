// A stand-in for the translation, linked in front of cutmon_engine in the
// tests of the write driver: it replaces InitTranslation, ReleaseTranslation,
// InterpretCommands, InterpretFinalData and EmitPage, records their calls and
// answers them from a script, so that every turn of the page loop can be
// chosen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result_codes.h"

struct ScriptedTranslation {
    // "Init first", "Init next", "Release", "Interpret <bytes>", "Final",
    // "Emit <sortMode>", in order.
    std::vector<std::string> calls;
    std::vector<int32_t> initResults;               // then 0
    std::vector<InterpretResult> interpretResults;  // then DataUsed
    std::vector<InterpretResult> finalResults;      // then DataUsed
    // At each PageEnd the interpreter "saves" these bytes as the page's rest
    // (the reader's pageCarry and pendingLength), the way the real one does.
    std::string restAtPageEnd;
    int32_t pagesEmitted = 0;  // EmitPage flushes "<page N>" for page N
    int32_t live = 0;          // Init successes not yet released
};
extern ScriptedTranslation scripted;
void ResetScriptedTranslation();
