// The window and line-type tables are looked up through hash indexes; with
// FailIndexAllocations(true) every look-up searches the table from the start
// instead. Both must give the same table entries, the same indices in every
// segment's words and the same bytes at the port, whatever pages and writes the
// job comes in, and the indexes' memory must be freed with the tables.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "emit/path_emission.h"
#include "tests/support/recording.h"
#include "translate/interpreter.h"
#include "translate/page_cycle.h"
#include "translate/translation_state.h"

namespace {

// What a page ends with: its tables and the attribute words of its segments.
struct PageImage {
    std::vector<int32_t> windows;    // four values per entry
    std::vector<int32_t> lineTypes;  // three values per entry
    std::vector<uint32_t> words;     // line-type and window word per segment
    bool indexed = false;            // an index was held at the page end

    bool SameTables(const PageImage& o) const {
        return windows == o.windows && lineTypes == o.lineTypes && words == o.words;
    }
};

struct JobRun {
    std::vector<PageImage> pages;
    std::string bytes;
    std::vector<PageCycleEnd> ends;  // of each write, then of the document
};

PageImage ImageOfPage() {
    const InterpreterState& in = state.interp;
    PageImage page;
    for (int32_t i = 0; i < in.windowCount; ++i) {
        const WindowEntry& w = in.windows[i];
        page.windows.insert(page.windows.end(), {w.lowX, w.lowY, w.highX, w.highY});
    }
    for (int32_t i = 0; i < in.lineTypeCount; ++i) {
        const LineTypeEntry& t = in.lineTypes[i];
        page.lineTypes.insert(page.lineTypes.end(), {t.first, t.second, t.third});
    }
    for (int32_t i = 0; i < state.store.segmentCount; ++i) {
        page.words.push_back(state.store.segments[i].lineTypeWord);
        page.words.push_back(state.store.segments[i].windowWord);
    }
    page.indexed = in.windowIndex.slots != nullptr || in.lineTypeIndex.slots != nullptr;
    return page;
}

// The page cycle of the write path. `noIndexFor(w)` says whether index memory
// fails while write w is read, so that an index is lost and built again midway.
template <typename NoIndexFor>
JobRun RunJob(const std::vector<std::string>& writes, NoIndexFor noIndexFor) {
    ResetMonitorState();
    ResetRecordedFlushes();
    const int64_t baseline = LiveAllocationCount();
    JobRun run;
    struct Pages {
        JobRun& run;
        void WritePage() {
            run.pages.push_back(ImageOfPage());
            EmitPage(1);
        }
        void PageBegun() {}
        bool MayGoOn() const { return true; }
    } pages{run};
    EXPECT_EQ(InitTranslation(1, 6, true), 0);
    for (size_t w = 0; w < writes.size(); ++w) {
        FailIndexAllocations(noIndexFor(w));
        // Each write in a heap buffer of its exact size.
        const std::string& text = writes[w];
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[text.size() + 1]);
        for (size_t i = 0; i < text.size(); ++i) bytes[i] = static_cast<uint8_t>(text[i]);
        const auto n = static_cast<int32_t>(text.size());
        run.ends.push_back(CycleThroughWrite(pages, 1, 6, bytes.get(), n));
        if (run.ends.back() == PageCycleEnd::NoNextPage) return run;
    }
    run.ends.push_back(CycleThroughDocumentEnd(pages, 1, 6));
    FailIndexAllocations(false);
    EXPECT_EQ(LiveAllocationCount(), baseline);
    run.bytes = recordedFlushes.bytes;
    return run;
}

JobRun RunWithIndex(const std::vector<std::string>& writes) {
    return RunJob(writes, [](size_t) { return false; });
}
JobRun RunFromTheStart(const std::vector<std::string>& writes) {
    return RunJob(writes, [](size_t) { return true; });
}

void ExpectAlike(const JobRun& run, const JobRun& reference) {
    ASSERT_EQ(run.pages.size(), reference.pages.size());
    for (size_t p = 0; p < run.pages.size(); ++p) {
        EXPECT_TRUE(run.pages[p].SameTables(reference.pages[p])) << "page " << p;
    }
    EXPECT_EQ(run.ends, reference.ends);
    EXPECT_EQ(run.bytes, reference.bytes);
}

// Windows and line types from pools of `distinct` values, each used many
// times, among plain types, "B" values and drawing; "TT0" ends pages.
std::string AttributeJob(std::mt19937& rng, int commands, int distinct) {
    std::string job = "IN ";
    auto value = [&rng](int range) { return std::to_string(static_cast<int>(rng() % range)); };
    for (int c = 0; c < commands; ++c) {
        const int k = static_cast<int>(rng() % distinct);
        switch (rng() % 9) {
            case 0:
            case 1:
                // A window of the pool: both corners, or one of them alone.
                if (rng() % 4 != 0) job += "\\" + std::to_string(k % 37) + "," + value(3) + " ";
                job += "Z" + std::to_string(100 + k) + "," + std::to_string(100 + k / 7) + " ";
                break;
            case 2:
                // The window entry 0 holds: never matched, entered as an entry of its own.
                job += "\\-999.9,-999.9Z9999.9,9999.9 ";
                break;
            case 3:
            case 4:
                // A user-defined type of the pool; type 1 keeps two values.
                job += "L100," + std::to_string(1 + k % 5) + "," + std::to_string(k) + "," +
                       std::to_string(k % 11) + (rng() % 3 != 0 ? "," + value(4) : "") + " ";
                break;
            case 5:
                job += rng() % 2 == 0 ? "L" + value(10) + " " : "B" + value(500) + " ";
                break;
            case 6:
                job += "W" + value(9000) + "," + value(9000) + ",50,0,0,1800 ";
                break;
            default:
                job += "M" + value(9000) + "," + value(9000) + " D" + value(9000) + "," +
                       value(9000) + "," + value(9000) + "," + value(9000) + " ";
        }
        if (rng() % 400 == 0) job += "TT0 ";
    }
    return job;
}

std::vector<std::string> CutIntoWrites(std::mt19937& rng, const std::string& job, size_t most) {
    std::vector<std::string> writes;
    for (size_t at = 0; at < job.size();) {
        const size_t n = 1 + rng() % most;
        writes.push_back(job.substr(at, n));
        at += n;
    }
    return writes;
}

class TableIndexTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        ClearAllocationFailure();
        FailIndexAllocations(false);
        ResetRecordedFlushes();
    }
    void TearDown() override {
        ClearAllocationFailure();
        FailIndexAllocations(false);
        ResetMonitorState();
    }
};

TEST_F(TableIndexTest, IndexedLookUpsGiveTheIndicesOfTheSearchFromTheStart) {
    struct Case {
        uint32_t seed;
        int commands;
        int distinct;  // size of the pools of windows and line types
    };
    // Few values used over and over, then pools large enough that the indexes
    // grow several times within a page.
    const Case cases[] = {{1, 600, 3}, {2, 1500, 40}, {3, 4000, 700}, {4, 6000, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 rng(c.seed);
        const std::string job = AttributeJob(rng, c.commands, c.distinct);
        const std::vector<std::string> writes = CutIntoWrites(rng, job, 700);
        const JobRun reference = RunFromTheStart(writes);
        const JobRun indexed = RunWithIndex(writes);
        ExpectAlike(indexed, reference);
        for (const PageImage& page : reference.pages) EXPECT_FALSE(page.indexed);
        bool used = false;
        for (const PageImage& page : indexed.pages) used |= page.indexed;
        EXPECT_TRUE(used);
    }
}

TEST_F(TableIndexTest, AnIndexLostMidwayIsBuiltAgainWithTheSameResults) {
    std::mt19937 rng(77);
    const std::string job = AttributeJob(rng, 5000, 900);
    const std::vector<std::string> writes = CutIntoWrites(rng, job, 300);
    const JobRun reference = RunFromTheStart(writes);
    // Index memory fails for stretches of writes: an index that must grow then
    // is released, and a later look-up builds it again from the whole table.
    for (size_t period : {2, 5, 13}) {
        SCOPED_TRACE(period);
        const JobRun run = RunJob(writes, [period](size_t w) { return (w / period) % 2 == 1; });
        ExpectAlike(run, reference);
    }
}

TEST_F(TableIndexTest, TheIndexesAreFreedWithTheTables) {
    const int64_t baseline = LiveAllocationCount();
    ASSERT_EQ(InitTranslation(1, 6, true), 0);
    const std::string text = "\\0,0Z10,10 D1,1 L100,2,1,1,1 D2,2 ";
    InterpretCommands(reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<int32_t>(text.size()));
    ASSERT_NE(state.interp.windowIndex.slots, nullptr);
    ASSERT_NE(state.interp.lineTypeIndex.slots, nullptr);
    // A page's re-initialisation starts from fresh tables and no index.
    ReleaseTranslation();
    EXPECT_EQ(state.interp.windowIndex.slots, nullptr);
    EXPECT_EQ(state.interp.lineTypeIndex.slots, nullptr);
    ASSERT_EQ(InitTranslation(1, 6, false), 0);
    InterpretCommands(reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<int32_t>(text.size()));
    ASSERT_NE(state.interp.windowIndex.slots, nullptr);
    EXPECT_EQ(state.interp.windowWord, 1u);
    EXPECT_EQ(state.interp.lineTypeWord, 0x66000000u);
    // Without a release, as between jobs of the command.
    ResetMonitorState();
    EXPECT_EQ(LiveAllocationCount(), baseline);
}

}  // namespace
