// One page's translation (or several, at "TT0"), read once as a single write
// and once cut into the writes the input chooses, with every page written
// and the next one begun as when every prompt is answered OK. The bytes that
// reach the port do not depend on how the spooler cut the job: whenever no
// shape was refused for want of memory, both runs give the same bytes. The
// cut run may also have every index allocation fail, so that ordering runs
// on its literal scans alone, which must give the same bytes as well.
//
// The real interpreter, store, ordering and emission, with the recording
// FlushOutput in front of the engine. Each write lies in a buffer of its own
// that is freed once it has been read, so that a pointer kept into an earlier
// write is caught.
//
// The command text comes first in the input, the choices are read from its
// end. Also checked: after the document's end nothing of it stays allocated.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/result_codes.h"
#include "emit/path_emission.h"
#include "fuzz/fuzz_check.h"
#include "tests/support/recording.h"
#include "translate/page_cycle.h"
#include "translate/translation_state.h"

namespace {

struct SplitSettings {
    int32_t sortMode = 1;
    int32_t samePoint = 1;
    int32_t sameBlock = 6;
};

struct Run {
    std::string bytes;
    bool refused = false;  // a shape, table or carry could not get its memory
};

// Choices read as 0 give the default.
int32_t ChooseSetting(FuzzedDataProvider& in, int32_t fallback, int32_t most) {
    if (in.ConsumeIntegralInRange(0, 7) == 7) return in.ConsumeIntegral<int32_t>();
    return (in.ConsumeIntegralInRange(0, most) + fallback) % (most + 1);
}

// Every page written as the write path writes it when every prompt is
// answered OK.
struct EmittedPages {
    int32_t sortMode;

    void WritePage() { EmitPage(sortMode); }
    void PageBegun() {}
    bool MayGoOn() const { return true; }
};

// The page cycle of the write driver with every prompt answered OK: a page
// end writes the page and begins the next one, which reads the rest of the
// same write; the end of the document reads the carry as final data and
// writes the last page.
Run Translate(const std::string& text, const std::vector<size_t>& sizes, const SplitSettings& s,
              bool failIndexes) {
    ResetMonitorState();
    ResetRecordedFlushes();
    FailIndexAllocations(failIndexes);
    const int64_t baseline = LiveAllocationCount();
    Run run;
    EmittedPages pages{s.sortMode};
    bool going = InitTranslation(s.samePoint, s.sameBlock, true) == 0;
    run.refused = !going;
    size_t at = 0, k = 0;
    while (going && at < text.size()) {
        const size_t n = std::min(sizes[k++ % sizes.size()], text.size() - at);
        std::vector<uint8_t> write(text.begin() + static_cast<std::ptrdiff_t>(at),
                                   text.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        const uint8_t* p = write.empty() ? nullptr : write.data();
        const PageCycleEnd end =
            CycleThroughWrite(pages, s.samePoint, s.sameBlock, p, static_cast<int32_t>(n));
        going = end != PageCycleEnd::NoNextPage;
        run.refused |= end == PageCycleEnd::Refused || !going;
    }
    if (going) {
        const PageCycleEnd end = CycleThroughDocumentEnd(pages, s.samePoint, s.sameBlock);
        going = end != PageCycleEnd::NoNextPage;
        run.refused |= end == PageCycleEnd::Refused || !going;
    }
    // A page that could not be begun keeps what its failed set-up kept until
    // the translation is released.
    if (!going) ReleaseTranslation();
    FailIndexAllocations(false);
    // A finished document keeps nothing for the next one.
    FUZZ_CHECK(LiveAllocationCount() == baseline);
    run.bytes = recordedFlushes.bytes;
    ResetMonitorState();
    return run;
}

void ReportDifference(const Run& whole, const Run& cut, const SplitSettings& s, bool failIndexes) {
    size_t i = 0;
    while (i < whole.bytes.size() && i < cut.bytes.size() && whole.bytes[i] == cut.bytes[i]) ++i;
    std::fprintf(stderr,
                 "sort mode %d, same point %d, same block %d, indexes %s: whole %zu bytes, cut "
                 "%zu bytes, first difference at %zu\n  whole: %.80s\n  cut:   %.80s\n",
                 s.sortMode, s.samePoint, s.sameBlock, failIndexes ? "failed" : "kept",
                 whole.bytes.size(), cut.bytes.size(), i, whole.bytes.c_str() + i,
                 cut.bytes.c_str() + i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClearAllocationFailure();
    FuzzedDataProvider in(data, size);
    SplitSettings s;
    s.sortMode = ChooseSetting(in, 1, 2);
    s.samePoint = ChooseSetting(in, 1, 40);
    s.sameBlock = ChooseSetting(in, 6, 40);
    const bool failIndexes = in.ConsumeBool();
    // Write sizes, cycled; 0 is an empty write. At least one is not empty.
    std::vector<size_t> sizes(in.ConsumeIntegralInRange<size_t>(1, 8));
    for (size_t& n : sizes) {
        n = in.ConsumeBool() ? in.ConsumeIntegralInRange<size_t>(0, 8)
                             : in.ConsumeIntegralInRange<size_t>(0, 300);
    }
    if (*std::max_element(sizes.begin(), sizes.end()) == 0) sizes.back() = 1;
    const std::string text = in.ConsumeRemainingBytesAsString();

    const Run whole = Translate(text, {std::max<size_t>(text.size(), 1)}, s, false);
    const Run cut = Translate(text, sizes, s, failIndexes);
    if (!whole.refused && !cut.refused && whole.bytes != cut.bytes) {
        ReportDifference(whole, cut, s, failIndexes);
        FUZZ_CHECK(whole.bytes == cut.bytes);
    }
    return 0;
}
