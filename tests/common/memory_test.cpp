#include "common/memory.h"

#include <gtest/gtest.h>

#include "common/monitor_state.h"
#include "common/saturate.h"

TEST(FailNthAllocation, FailsFromTheCountOnUntilCleared) {
    FailAllocationsAfter(1);
    void* first = AllocateMemory(8);
    EXPECT_NE(first, nullptr);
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
    EXPECT_EQ(PointX(p), -1);
    EXPECT_EQ(PointY(p), -2147483647 - 1);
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
    state.interp.currentPen = 7;
    state.store.segPen = 3;
    ResetMonitorState();
    EXPECT_EQ(state.interp.currentPen, 0);
    EXPECT_EQ(state.store.segPen, -1);
    EXPECT_EQ(state.output.writePos, state.output.start);
    EXPECT_EQ(state.settings.sameBlock, 6);
}
