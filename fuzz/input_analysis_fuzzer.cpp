// The input analysis of `cutmon stats`: any job, with the settings and the
// write size the input chooses, and from time to time with allocations
// failing after a chosen count.
//
// Checked, beyond "no crash": the analysis leaves the state reset and holds
// nothing afterwards; it succeeds whenever memory was there; every page's
// chains are its open and closed ones, its nesting lies between 1 and its
// chain count (0 without chains), and the blade is lifted to every chain's
// start at least; a job without a translation header has no chains.
//
// The job comes first in the input, the choices are read from its end.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "fuzz/fuzz_check.h"
#include "tools/input_analysis.h"

namespace {

// Choices read as 0 give the default.
int32_t ChooseSetting(FuzzedDataProvider& in, int32_t fallback, int32_t most) {
    if (in.ConsumeIntegralInRange(0, 7) == 7) return in.ConsumeIntegral<int32_t>();
    return (in.ConsumeIntegralInRange(0, most) + fallback) % (most + 1);
}

void CheckPage(const InputPage& p, bool translated) {
    FUZZ_CHECK(p.commands >= 0);
    FUZZ_CHECK(p.chains >= 0 && p.openChains >= 0 && p.closedChains >= 0);
    FUZZ_CHECK(p.openChains + p.closedChains == p.chains);
    if (p.chains == 0) {
        FUZZ_CHECK(p.deepestNesting == 0 && p.lifts == 0 && p.travel == 0);
    } else {
        FUZZ_CHECK(p.deepestNesting >= 1 && p.deepestNesting <= p.chains);
        FUZZ_CHECK(p.lifts >= p.chains);
    }
    FUZZ_CHECK(!(p.travel < 0));
    if (!translated) FUZZ_CHECK(p.chains == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ResetMonitorState();
    ClearAllocationFailure();
    FailIndexAllocations(false);
    const int64_t baseline = LiveAllocationCount();

    FuzzedDataProvider in(data, size);
    const int32_t samePoint = ChooseSetting(in, 1, 40);
    const int32_t sameBlock = ChooseSetting(in, 6, 40);
    size_t writeSize = 0;  // 0: the whole job in one write
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 1:
            writeSize = in.ConsumeIntegralInRange<size_t>(1, 16);
            break;
        case 2:
            writeSize = in.ConsumeIntegralInRange<size_t>(1, 512);
            break;
        default:
            break;
    }
    const bool failIndexes = in.ConsumeBool();
    const bool failMemory = in.ConsumeIntegralInRange(0, 3) == 3;
    const int64_t failAfter = in.ConsumeIntegralInRange<int64_t>(0, 2000);
    const std::string job = in.ConsumeRemainingBytesAsString();
    const auto* bytes = reinterpret_cast<const uint8_t*>(job.data());

    FailIndexAllocations(failIndexes);
    if (failMemory) FailAllocationsAfter(failAfter);
    const InputAnalysis a = AnalyseInput(bytes, job.size(), samePoint, sameBlock, writeSize);
    ClearAllocationFailure();
    FailIndexAllocations(false);

    FUZZ_CHECK(LiveAllocationCount() == baseline);
    FUZZ_CHECK(state.reader.carry == nullptr && state.store.chains == nullptr);
    if (!failMemory) FUZZ_CHECK(a.ok);
    if (!a.ok) return 0;
    FUZZ_CHECK(!a.pages.empty());
    for (const InputPage& p : a.pages) CheckPage(p, a.translated);
    return 0;
}
