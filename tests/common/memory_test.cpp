#include "common/memory.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/monitor_state.h"
#include "common/saturate.h"

TEST(FailNthAllocation, FailsFromTheCountOnUntilCleared) {
    FailAllocationsAfter(1);
    void* first = AllocateMemory(8);
    EXPECT_NE(first, nullptr);
    // Asked twice to show that the failure lasts once the allowed allocation is used up, and does
    // not hit just one call.
    EXPECT_EQ(AllocateMemory(8), nullptr);
    EXPECT_EQ(AllocateMemory(8), nullptr);
    ClearAllocationFailure();
    void* later = AllocateMemory(8);
    EXPECT_NE(later, nullptr);
    FreeMemory(first);
    FreeMemory(later);
}

TEST(PackedPointWords, KeepSignedHalves) {
    PackedPoint p = PackPoint(-1, -2147483647 - 1);
    // The lowest int32 is written as a difference because 2147483648 does not fit an int. The
    // negative x here would spoil y if its sign spread into the upper half.
    EXPECT_EQ(PointX(p), -1);
    EXPECT_EQ(PointY(p), -2147483647 - 1);
    // Fixes the layout: x in the low 32 bits, y in the high 32.
    EXPECT_EQ(PackPoint(5, 0), 5u);
    EXPECT_EQ(PackPoint(0, 1), 1ull << 32);
}

TEST(Saturation, ClampsAtTheInt32Range) {
    EXPECT_EQ(SaturateToInt32(int64_t{1} << 40), 2147483647);
    EXPECT_EQ(SaturateToInt32(-(int64_t{1} << 40)), -2147483647 - 1);
    EXPECT_EQ(TruncToInt32(-0.7), 0);
    EXPECT_EQ(TruncToInt32(1e300), 2147483647);
    EXPECT_EQ(TruncToInt32(std::nan("")), 0);
}

TEST(ResetMonitorState, StartsFromFreshRecords) {
    // Changes two fields first, so that the checks below cannot pass on values left from start-up.
    state.interp.currentPen = 7;
    state.store.segPen = 3;
    ResetMonitorState();
    EXPECT_EQ(state.interp.currentPen, 0);
    EXPECT_EQ(state.store.segPen, -1);
    EXPECT_EQ(state.output.writePos, state.output.start);
    EXPECT_EQ(state.settings.sameBlock, 6);
}

// Threads allocating at once share one failure count: exactly as many
// allocations succeed as the count allows, and the live count comes back.
TEST(FailNthAllocation, CountsAcrossThreadsAllocatingAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    const int64_t before = LiveAllocationCount();
    // Of the 16000 attempts none, one, 5000 or, with -1 for no limit, all must succeed.
    for (int64_t allowed : {int64_t{0}, int64_t{1}, int64_t{5000}, int64_t{-1}}) {
        FailAllocationsAfter(allowed);
        std::vector<std::vector<void*>> got(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&got, t] {
                for (int i = 0; i < kEach; ++i) {
                    // Mixes both allocators, about one index allocation to two plain ones, to show
                    // that they draw on the same count.
                    void* p = i % 3 == 0 ? AllocateIndexMemory(16) : AllocateMemory(16);
                    // Needs no lock: got has its full size before the threads start, and each
                    // thread appends to its own inner vector.
                    if (p != nullptr) got[t].push_back(p);
                }
            });
        }
        for (std::thread& t : threads) t.join();
        ClearAllocationFailure();
        size_t succeeded = 0;
        for (const std::vector<void*>& g : got) succeeded += g.size();
        EXPECT_EQ(succeeded, allowed < 0 ? size_t{kThreads} * kEach : size_t(allowed));
        // Compares with the count taken at the start, so memory still held by other code does not
        // matter.
        EXPECT_EQ(LiveAllocationCount(), before + int64_t(succeeded));
        for (const std::vector<void*>& g : got) {
            for (void* p : g) FreeMemory(p);
        }
        EXPECT_EQ(LiveAllocationCount(), before);
    }
}

// A growing block keeps what it held and reads as zero beyond it, whether it
// grows where it lies or moves (from the heap into a mapping, or to a larger
// mapping once its room is used up); a failed growth leaves it as it was.
TEST(GrowMemory, KeepsTheBytesAndZeroFillsTheRest) {
    const int64_t before = LiveAllocationCount();
    struct Step {
        size_t bytes;
        bool failed;
    };
    // 1 KiB on the heap, then doublings in place, then past 64 MiB of room.
    const Step steps[] = {{size_t{4} << 10, false},  {size_t{1} << 20, false},
                          {size_t{3} << 20, true},   {size_t{8} << 20, false},
                          {size_t{40} << 20, false}, {size_t{96} << 20, false}};
    auto* block = static_cast<unsigned char*>(AllocateMemory(1024));
    ASSERT_NE(block, nullptr);
    size_t size = 1024;
    // Marks at the first, the last and a middle byte of every size reached.
    std::vector<size_t> marks;
    auto mark = [&](size_t at) {
        block[at] = static_cast<unsigned char>(1 + marks.size() % 250);
        marks.push_back(at);
    };
    mark(0);
    mark(size - 1);
    for (const Step& step : steps) {
        if (step.failed) FailAllocationsAfter(0);
        auto* grown = static_cast<unsigned char*>(GrowMemory(block, size, step.bytes));
        ClearAllocationFailure();
        if (step.failed) {
            EXPECT_EQ(grown, nullptr);
        } else {
            ASSERT_NE(grown, nullptr);
            for (size_t at : {size, size + (step.bytes - size) / 2, step.bytes - 1}) {
                EXPECT_EQ(grown[at], 0) << "byte " << at << " of " << step.bytes;
            }
            block = grown;
            size = step.bytes;
        }
        for (size_t k = 0; k < marks.size(); ++k) {
            EXPECT_EQ(block[marks[k]], 1 + k % 250) << "byte " << marks[k] << " of " << size;
        }
        if (!step.failed) {
            mark(size / 2 + 1);
            mark(size - 1);
        }
        EXPECT_EQ(LiveAllocationCount(), before + 1);
    }
    FreeMemory(block);
    EXPECT_EQ(LiveAllocationCount(), before);
    // From nothing: a new block, counted and freed like any other.
    void* fresh = GrowMemory(nullptr, 0, 64);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(LiveAllocationCount(), before + 1);
    FreeMemory(fresh);
    EXPECT_EQ(LiveAllocationCount(), before);
}
