#include "common/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Tally {
    std::atomic<int32_t> runs[kMostWorkers] = {};
    std::thread::id threadOf[kMostWorkers];
};

void Count(void* context, int32_t part) {
    auto* t = static_cast<Tally*>(context);
    t->runs[part].fetch_add(1);
    t->threadOf[part] = std::this_thread::get_id();
}

}  // namespace

TEST(RunParts, RunsEveryPartOnceAndPartZeroOnTheCaller) {
    for (int32_t parts : {0, 1, 3, kMostWorkers, kMostWorkers + 5}) {
        Tally t;
        RunParts(parts, Count, &t);
        const int32_t ran = parts > kMostWorkers ? kMostWorkers : parts;
        for (int32_t p = 0; p < kMostWorkers; ++p) {
            EXPECT_EQ(t.runs[p].load(), p < ran ? 1 : 0) << "parts " << parts << " part " << p;
        }
        if (ran > 0) {
            EXPECT_EQ(t.threadOf[0], std::this_thread::get_id());
        }
    }
}

TEST(WorkerCount, FollowsTheLimitAndStaysAtLeastOne) {
    const int32_t free = WorkerCount();
    EXPECT_GE(free, 1);
    EXPECT_LE(free, kMostWorkers);
    SetWorkerLimit(1);
    EXPECT_EQ(WorkerCount(), 1);
    SetWorkerLimit(-3);
    EXPECT_EQ(WorkerCount(), free);
    SetWorkerLimit(0);
    EXPECT_EQ(WorkerCount(), free);
}

TEST(PartBegin, SplitsARangeIntoAdjoiningRuns) {
    for (int64_t count : {0, 1, 7, 100, 1000003}) {
        for (int32_t parts : {1, 2, 3, 8}) {
            EXPECT_EQ(PartBegin(count, parts, 0), 0);
            EXPECT_EQ(PartBegin(count, parts, parts), count);
            for (int32_t p = 0; p < parts; ++p) {
                EXPECT_LE(PartBegin(count, parts, p), PartBegin(count, parts, p + 1));
            }
        }
    }
}

TEST(PartsFor, KeepsPartsLargeUnlessTestsForceThem) {
    SetWorkerLimit(4);
    const int32_t workers = WorkerCount();
    EXPECT_EQ(PartsFor(0, 1000), 1);
    EXPECT_EQ(PartsFor(999, 1000), 1);
    EXPECT_EQ(PartsFor(2500, 1000), std::min(2, workers));
    EXPECT_EQ(PartsFor(1000000, 1000), workers);
    ForcePartsForTests(3);
    EXPECT_EQ(PartsFor(0, 1000), 1);
    EXPECT_EQ(PartsFor(2, 1000), 2);
    EXPECT_EQ(PartsFor(50, 1000), 3);
    ForcePartsForTests(kMostWorkers + 4);
    EXPECT_EQ(PartsFor(1000, 1000), kMostWorkers) << "never more parts than RunParts runs";
    ForcePartsForTests(0);
    SetWorkerLimit(0);
    EXPECT_EQ(PartsFor(999, 1000), 1);
}
