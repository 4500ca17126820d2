// Fail every allocation of the reader in turn: the carry, the trailer, the tables
// and their growth. Every run must end cleanly, free what it obtained, and, once no
// allocation fails, read the job as usual.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/translate/reader_fixture.h"
#include "translate/page_cycle.h"

namespace {

// Every page's staged and held-back text, and how each write and the end of
// the document ended, in the order they came.
struct JobRun {
    std::string transcript;
    PageCycleEnd last = PageCycleEnd::Stopped;

    void WritePage() { transcript += StagedText() + "|" + TrailerText() + "\n"; }
    void PageBegun() {}
    bool MayGoOn() const { return true; }
    bool Ended(PageCycleEnd end) {
        last = end;
        transcript += "end " + std::to_string(static_cast<int32_t>(end)) + "\n";
        return end != PageCycleEnd::NoNextPage;
    }
};

// Page ends handled as the write path handles them.
JobRun ReadJob(const std::vector<std::string>& writes) {
    JobRun run;
    if (InitTranslation(1, 6, true) != 0) return run;
    for (const std::string& w : writes) {
        if (!run.Ended(CycleThroughWrite(run, 1, 6, Bytes(w), static_cast<int32_t>(w.size()))))
            return run;
    }
    run.Ended(CycleThroughDocumentEnd(run, 1, 6));
    return run;
}

class ReaderAllocationTest : public ReaderTest {};

TEST_F(ReaderAllocationTest, EveryAllocationFailingInTurnEndsCleanly) {
    std::string first = "IN PA1 D1,1 ";
    for (int i = 0; i < 200; ++i) first += "PB" + std::to_string(i) + " ";  // trailer growth
    for (int i = 1; i <= 12; ++i)
        first += "L100,2," + std::to_string(i) + ",1,1 D" + std::to_string(i) + ",2 ";
    for (int i = 1; i <= 6; ++i)
        first += "Z" + std::to_string(i) + ",9 D" + std::to_string(i) + ",3 ";
    first += "TT0 PC1 D0." + std::string(70000, '5');  // a carry longer than its first size
    const std::vector<std::string> writes = {first, "5 PD2 TT1 PE3 ", "D9,9 PF4"};

    ReleaseTranslation();
    ResetMonitorState();
    const int64_t baseline = LiveAllocationCount();
    ResetRecordedShapes();
    const JobRun expected = ReadJob(writes);
    ReleaseTranslation();
    ResetMonitorState();
    ASSERT_EQ(LiveAllocationCount(), baseline);
    ASSERT_EQ(expected.last, PageCycleEnd::DocumentDone);

    bool completed = false;
    for (int64_t n = 0; n < 60 && !completed; ++n) {
        ResetRecordedShapes();
        FailAllocationsAfter(n);
        const JobRun run = ReadJob(writes);
        ReleaseTranslation();
        ClearAllocationFailure();
        ResetMonitorState();
        EXPECT_EQ(LiveAllocationCount(), baseline) << n;
        completed = run.transcript == expected.transcript;
    }
    EXPECT_TRUE(completed);
}

}  // namespace
