#include "translate/translation_state.h"

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/result_codes.h"
#include "common/saturate.h"
#include "paths/path_store.h"
#include "translate/attribute_commands.h"
#include "translate/output_writer.h"
#include "translate/tokenizer.h"

namespace {

constexpr int32_t kWindowInitialRoom = 5;
constexpr int32_t kLineTypeInitialRoom = 10;

// Pointers and counts are cleared with the memory, so a repeated call cannot free the same block
// twice.
void FreeTables() {
    InterpreterState& in = state.interp;
    ReleaseTableIndexes();
    FreeMemory(in.windows);
    FreeMemory(in.lineTypes);
    in.windows = nullptr;
    in.lineTypes = nullptr;
    in.windowCount = in.windowCapacity = 0;
    in.lineTypeCount = in.lineTypeCapacity = 0;
}

// A carry holding the bytes of a page end stays, so that they are not lost.
int32_t Fail(bool firstOfJob) {
    FreeTables();
    if (firstOfJob) ReleaseCarryIfUnused();
    return kNoMemory;
}

}  // namespace

int32_t InitTranslation(int32_t samePoint, int32_t sameBlock, bool firstOfJob) {
    InterpreterState& in = state.interp;
    StreamReader& r = state.reader;
    OutputBuffer& o = state.output;
    FreeTables();
    // What is pending now is the job's start or the bytes after a page end,
    // never a command to go on with.
    r.unfinished.kept = false;
    if (firstOfJob) {
        r.pendingStart = nullptr;
        r.pageCarry = nullptr;
        r.stopAtJoin = false;
    } else {
        r.pendingStart = r.pageCarry;
        // Taken over by pendingStart: once read, the carry serves nothing more.
        r.pageCarry = nullptr;
    }

    in.windows =
        static_cast<WindowEntry*>(AllocateMemory(sizeof(WindowEntry) * kWindowInitialRoom));
    in.lineTypes =
        static_cast<LineTypeEntry*>(AllocateMemory(sizeof(LineTypeEntry) * kLineTypeInitialRoom));
    if (in.windows == nullptr || in.lineTypes == nullptr || !HoldCarry()) return Fail(firstOfJob);

    // A fresh page's drawing state, with the tables just made.
    WindowEntry* const windows = in.windows;
    LineTypeEntry* const lineTypes = in.lineTypes;
    in = InterpreterState{};
    in.windows = windows;
    in.windowCapacity = kWindowInitialRoom;
    in.windowCount = 1;
    in.windows[0] = kDefaultWindow;
    in.lineTypes = lineTypes;
    in.lineTypeCapacity = kLineTypeInitialRoom;

    // The output buffer starts the page as a fresh record, but for its
    // capacity: that is the job's, set on the first page and kept by the later
    // ones. A trailer is held here only when a page is set up twice without
    // its release; it goes first, so that the fresh record does not lose it.
    const int32_t capacity = firstOfJob ? kOutputCapacity : o.capacity;
    ReleaseTrailer();
    o = OutputBuffer{};
    o.writePos = o.start;
    o.capacity = capacity;

    const int32_t result = InitPathStore(SaturateToInt32(int64_t{samePoint} * 10),
                                         SaturateToInt32(int64_t{sameBlock} * 10));
    if (result != 0) return Fail(firstOfJob);
    return 0;
}

void ReleaseTranslation() {
    ReleasePathStore();
    FreeTables();
    ReleaseTrailer();
    ReleaseCarryIfUnused();
}
