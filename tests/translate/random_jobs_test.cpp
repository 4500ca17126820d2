// Arbitrary byte streams, cut into arbitrary writes, through the whole page
// cycle (InitTranslation, InterpretCommands, EmitPage, ReleaseTranslation) with
// the real store, ordering and emission and only the port recorded: nothing may
// crash, read or write out of bounds or leak (the sanitizer build checks), and
// when no shape was refused the port sees the same bytes however the job was cut.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "emit/path_emission.h"
#include "tests/support/recording.h"
#include "translate/page_cycle.h"
#include "translate/translation_state.h"

namespace {

struct Settings {
    int32_t sortMode;
    int32_t samePoint;
    int32_t sameBlock;
};

struct JobResult {
    std::string bytes;
    bool refused = false;
    bool stopped = false;  // a page's state could not be set up
};

// Every page written as the write path writes it when every prompt is answered OK.
struct EmittedPages {
    int32_t sortMode;

    void WritePage() { EmitPage(sortMode); }
    void PageBegun() {}
    bool MayGoOn() const { return true; }
};

// Runs the job cut at the given positions, each write in a heap buffer of its
// exact size so that a read past its end is caught.
JobResult RunJob(const std::string& job, const std::vector<size_t>& cuts, const Settings& s,
                 int64_t failAfter = -1) {
    ResetMonitorState();
    ResetRecordedFlushes();
    const int64_t baseline = LiveAllocationCount();
    JobResult result;
    FailAllocationsAfter(failAfter);
    if (InitTranslation(s.samePoint, s.sameBlock, true) != 0) {
        ReleaseTranslation();
        ClearAllocationFailure();
        EXPECT_EQ(LiveAllocationCount(), baseline);
        result.stopped = true;
        return result;
    }
    EmittedPages pages{s.sortMode};
    std::vector<size_t> ends = cuts;
    ends.push_back(job.size());
    size_t from = 0;
    for (size_t to : ends) {
        const size_t n = to - from;
        std::unique_ptr<uint8_t[]> write(new uint8_t[n == 0 ? 1 : n]);
        for (size_t i = 0; i < n; ++i) write[i] = static_cast<uint8_t>(job[from + i]);
        from = to;
        const PageCycleEnd end = CycleThroughWrite(pages, s.samePoint, s.sameBlock, write.get(),
                                                   static_cast<int32_t>(n));
        result.refused |= end == PageCycleEnd::Refused;
        result.stopped = end == PageCycleEnd::NoNextPage;
        if (result.stopped) break;
    }
    if (!result.stopped) {
        const PageCycleEnd end = CycleThroughDocumentEnd(pages, s.samePoint, s.sameBlock);
        result.refused |= end == PageCycleEnd::Refused;
        result.stopped = end == PageCycleEnd::NoNextPage;
    }
    // The document's end has released everything; a page that could not be set
    // up leaves what its failed set-up kept.
    if (result.stopped) ReleaseTranslation();
    ClearAllocationFailure();
    EXPECT_EQ(LiveAllocationCount(), baseline);
    result.bytes = recordedFlushes.bytes;
    return result;
}

std::string RandomNumber(std::mt19937& rng) {
    std::string s;
    if (rng() % 5 == 0) s += "-";
    switch (rng() % 10) {
        case 0:
            s += std::to_string(rng()) + std::to_string(rng());  // far beyond int32
            break;
        case 1:
            break;
        case 2:
            s += std::to_string(rng() % 400000);
            break;
        default:
            s += std::to_string(rng() % 300);
    }
    if (rng() % 3 == 0) {
        s += ".";
        for (int i = static_cast<int>(rng() % 4); i > 0; --i)
            s += static_cast<char>('0' + rng() % 10);
    }
    return s;
}

// Command-like text with stray bytes of every value mixed in.
std::string RandomJob(std::mt19937& rng, int commands) {
    static const char* const kLetters[] = {
        "D", "D",  "D", "M",  "M", "W",  "W",  ")", "BZ", "L", "L100,", "B", "J", "!",
        "*", "\\", "Z", "TT", "H", "PA", "IN", ";", "Y",  "T", "VS",    "",  "",  "DF"};
    static const char* const kSeparators[] = {",", ",", ",", " ", "\x03", "\x85", "+", "\n", ""};
    std::string job;
    for (int c = 0; c < commands; ++c) {
        const std::string letter = kLetters[rng() % std::size(kLetters)];
        job += letter;
        int params = static_cast<int>(rng() % 12);
        if (letter == "TT") {
            job += rng() % 3 == 0 ? "1" : "0";
            params = 0;
        }
        for (int i = 0; i < params; ++i) {
            if (i > 0) job += kSeparators[rng() % std::size(kSeparators)];
            job += RandomNumber(rng);
        }
        job += kSeparators[rng() % std::size(kSeparators)];
        if (rng() % 10 == 0) job += static_cast<char>(rng() % 256);
    }
    return job;
}

std::string RandomBytes(std::mt19937& rng, size_t n) {
    std::string job;
    for (size_t i = 0; i < n; ++i) job += static_cast<char>(rng() % 256);
    return job;
}

std::vector<size_t> RandomCuts(std::mt19937& rng, size_t size, size_t most) {
    std::vector<size_t> cuts;
    for (size_t at = 0;;) {
        at += rng() % (most + 1);  // empty writes too
        if (at >= size) break;
        cuts.push_back(at);
    }
    return cuts;
}

class RandomJobsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        ClearAllocationFailure();
        ResetRecordedFlushes();
    }
    void TearDown() override {
        ClearAllocationFailure();
        ResetMonitorState();
    }
};

const Settings kSettings[] = {{1, 1, 6}, {0, 0, 0}, {2, 3, 1}, {-5, 2147483647, -2147483647 - 1}};

TEST_F(RandomJobsTest, ArbitraryJobsInArbitraryWritesComeOutAlike) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        const std::string job = seed % 4 == 0 ? RandomBytes(rng, 3000) : RandomJob(rng, 150);
        const Settings& s = kSettings[seed % std::size(kSettings)];
        const JobResult whole = RunJob(job, {}, s);
        for (int round = 0; round < 6; ++round) {
            const JobResult cut = RunJob(job, RandomCuts(rng, job.size(), 1 + rng() % 40), s);
            if (!whole.refused && !cut.refused && !whole.stopped && !cut.stopped) {
                ASSERT_EQ(cut.bytes, whole.bytes) << "seed " << seed << " round " << round;
            }
        }
    }
}

// Fails every allocation from the n-th on, for n = 0, 1, 2 ... until the job
// comes out as it does when nothing fails: every failure on the way ends cleanly.
TEST_F(RandomJobsTest, ArbitraryJobsWithAllocationsFailingEndCleanly) {
    for (uint32_t seed = 100; seed < 130; ++seed) {
        std::mt19937 rng(seed);
        const std::string job = seed % 3 == 0 ? RandomBytes(rng, 1500) : RandomJob(rng, 80);
        const Settings& s = kSettings[seed % std::size(kSettings)];
        const std::vector<size_t> cuts = RandomCuts(rng, job.size(), 30);
        const JobResult expected = RunJob(job, cuts, s);
        ASSERT_FALSE(expected.stopped) << "seed " << seed;
        bool completed = false;
        for (int64_t failAfter = 0; failAfter < 5000 && !completed; ++failAfter) {
            SCOPED_TRACE(failAfter);
            const JobResult run = RunJob(job, cuts, s, failAfter);
            completed = run.bytes == expected.bytes && run.refused == expected.refused &&
                        run.stopped == expected.stopped;
        }
        EXPECT_TRUE(completed) << "seed " << seed;
    }
}

}  // namespace
