// Checks the links of a page's store: every segment but the open one lies in
// exactly one chain that is not absorbed, and the links agree both ways.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "common/monitor_state.h"
#include "paths/chain_joining.h"
#include "paths/path_store.h"

// Settles the chains first: the links are read as ordering reads them.
inline void ExpectStoreConsistent() {
    SettleChains();
    const PathStore& s = state.store;
    std::vector<int32_t> owner(size_t(s.segmentCount) + 1, -1);
    for (int32_t pos = 0; pos < s.chainCount; ++pos) {
        const Chain& c = s.chains[pos];
        if (c.first == 0) {
            EXPECT_EQ(c.last, 0) << "absorbed chain " << pos;
            continue;
        }
        const bool ring = c.last == 0;
        int32_t seg = c.first;
        for (int32_t steps = 0;; ++steps) {
            ASSERT_LE(steps, s.segmentCount) << "chain " << pos << " does not end";
            ASSERT_GE(seg, 1) << "chain " << pos;
            ASSERT_LE(seg, s.segmentCount) << "chain " << pos;
            EXPECT_EQ(owner[size_t(seg)], -1)
                << "segment " << seg << " in chains " << owner[size_t(seg)] << " and " << pos;
            owner[size_t(seg)] = pos;
            EXPECT_EQ(SegmentPen(SegmentAt(seg)), ChainPen(c)) << "segment " << seg;
            const int32_t next = SegmentAt(seg).next;
            if (!ring && seg == c.last) {
                EXPECT_EQ(next, seg) << "open end of chain " << pos;
                break;
            }
            if (ring && next == c.first) break;
            ASSERT_NE(next, seg) << "chain " << pos << " ends before its last";
            EXPECT_EQ(SegmentAt(next).prev, seg) << "segment " << next;
            seg = next;
        }
        const int32_t startPrev = ring ? seg : c.first;
        EXPECT_EQ(SegmentAt(c.first).prev, startPrev) << "start of chain " << pos;
    }
    for (int32_t seg = 1; seg <= s.segmentCount; ++seg) {
        if (seg == s.openSegment) {
            EXPECT_EQ(owner[size_t(seg)], -1) << "the open segment " << seg << " is in a chain";
        } else {
            EXPECT_NE(owner[size_t(seg)], -1) << "segment " << seg << " is in no chain";
        }
    }
}
