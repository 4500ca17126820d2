// Many page ends in one write and across writes: every page comes out with the
// same text however the job was cut, and the bytes after a page end are copied
// into the carry once, not again at every later page end of the same write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/translate/reader_fixture.h"
#include "translate/page_cycle.h"

namespace {

struct PageRun {
    std::vector<std::string> pages;  // staged and held-back text at each page end and at the end
    std::string flushed;

    bool operator==(const PageRun&) const = default;
};

// Every page as it ends: its staged and held-back text.
struct TextPages {
    PageRun& run;

    void WritePage() { run.pages.push_back(StagedText() + "|" + TrailerText()); }
    void PageBegun() {}
    bool MayGoOn() const { return true; }
};

// The job cut into writes of the given sizes (the last size repeats), each in a
// buffer of its own, through the page cycle.
PageRun RunJob(const std::string& job, const std::vector<size_t>& sizes) {
    ResetMonitorState();
    ResetRecordedShapes();
    ResetRecordedFlushes();
    PageRun run;
    TextPages pages{run};
    EXPECT_EQ(InitTranslation(1, 6, true), 0);
    size_t at = 0;
    for (size_t k = 0; at < job.size(); ++k) {
        const size_t n = std::min(sizes[std::min(k, sizes.size() - 1)], job.size() - at);
        const std::string write = job.substr(at, n);
        at += n;
        EXPECT_NE(CycleThroughWrite(pages, 1, 6, Bytes(write), static_cast<int32_t>(write.size())),
                  PageCycleEnd::NoNextPage);
    }
    EXPECT_EQ(CycleThroughDocumentEnd(pages, 1, 6), PageCycleEnd::DocumentDone);
    run.flushed = recordedFlushes.bytes;
    return run;
}

class PageEndsTest : public ReaderTest {};

// Page i echoes "PA<i> "; every seventh ends in "TT1", which writes the
// page-end text without ending the page, the others in "TT0".
TEST_F(PageEndsTest, ManyPageEndsGiveTheSamePagesInOneWriteOrMany) {
    std::string job;
    PageRun expected;
    std::string page;
    for (int i = 0; i < 3000; ++i) {
        const bool deferred = i % 7 == 6;
        job += "PA" + std::to_string(i) + (deferred ? ",TT1," : ",TT0,");
        page += "PA" + std::to_string(i) + " TT0,";
        if (!deferred) {
            expected.pages.push_back(page + "|");
            page.clear();
        }
    }
    expected.pages.push_back(page + "|");

    const std::vector<std::vector<size_t>> cuts = {
        {job.size()}, {1}, {3}, {7}, {64}, {4096}, {5000, 1}, {2, 9, 300, 1, 65536},
    };
    for (const std::vector<size_t>& sizes : cuts) {
        EXPECT_EQ(RunJob(job, sizes), expected) << "writes of " << sizes[0];
    }
}

// Page ends with longer pages between them, a rest longer than the carry's
// first size, and numbers cut by the writes.
TEST_F(PageEndsTest, LongPagesBetweenPageEndsGiveTheSamePages) {
    std::string job;
    PageRun expected;
    for (int i = 0; i < 400; ++i) {
        std::string page;
        for (int k = 0; k < 40; ++k) {
            job += "PB" + std::to_string(i * 40 + k) + ".25," + std::string(k, ' ');
            page += "PB" + std::to_string(i * 40 + k) + " ";
        }
        job += "TT0\x03";
        expected.pages.push_back(page + "TT0,|");
    }
    expected.pages.push_back("|");
    for (const std::vector<size_t>& sizes :
         std::vector<std::vector<size_t>>{{job.size()}, {100000, 17}, {999}, {5}}) {
        EXPECT_EQ(RunJob(job, sizes), expected) << "writes of " << sizes[0];
    }
}

// Through the reader's own state: the first page end of a write copies the rest
// into the carry; each later one is read from there and leaves it in place.
TEST_F(PageEndsTest, TheRestAfterAPageEndIsCopiedOnce) {
    std::string write;
    for (int i = 0; i < 20000; ++i) write += "TT0,";  // 80,000 bytes
    const int32_t length = static_cast<int32_t>(write.size());
    ASSERT_EQ(InterpretCommands(Bytes(write), length), PageEnd);
    const uint8_t* const carry = state.reader.carry;
    ASSERT_EQ(state.reader.pageCarry, carry);
    EXPECT_EQ(state.reader.pendingLength, length - 4);
    EXPECT_GE(state.reader.carryCapacity, length - 4);
    // The last "TT0," waits for what follows its separator: the end of the data.
    for (int page = 1; page < 19999; ++page) {
        ReleaseTranslation();
        ASSERT_EQ(InitTranslation(1, 6, false), 0);
        ASSERT_EQ(InterpretCommands(Bytes(write), length), PageEnd) << page;
        ASSERT_EQ(state.reader.carry, carry);
        ASSERT_EQ(state.reader.pageCarry, carry + 4 * page);
        ASSERT_EQ(state.reader.pendingLength, length - 4 * (page + 1));
    }
    ReleaseTranslation();
    ASSERT_EQ(InitTranslation(1, 6, false), 0);
    EXPECT_EQ(InterpretCommands(Bytes(write), length), DataUsed);
    EXPECT_EQ(InterpretFinalData(), PageEnd);
}

// A "TT1" read from the carry keeps the write behind it after the carried rest,
// where it lies: the rest is not moved for every write that follows.
TEST_F(PageEndsTest, WritesBehindDeferredPageEndsAreAppendedInPlace) {
    std::string first;
    for (int i = 0; i < 1000; ++i) first += "TT1,";
    ASSERT_EQ(Write(first), WriteDeferred);
    const uint8_t* const carry = state.reader.carry;
    ASSERT_EQ(state.reader.pendingStart, carry);
    for (int k = 1; k < 900; ++k) {
        ASSERT_EQ(Write("PA1,"), WriteDeferred) << k;
        ASSERT_EQ(state.reader.carry, carry);
        ASSERT_EQ(state.reader.pendingStart, carry + 4 * k);
        ASSERT_EQ(state.reader.pendingLength, 4 * (1000 - 1 - k) + 4 * k);
    }
    EXPECT_EQ(InterpretFinalData(), DataUsed);
}

}  // namespace
