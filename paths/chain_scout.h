// Reads ahead of the output walk, which goes through the chains in cutting
// order, segment by segment. State: none of its own; the caller keeps the
// record.
//
// Why. The segments of a chain lie wherever they were recorded, and a chain's
// next segment is known only once its record has arrived: a walk that follows
// the links waits on memory once per segment (and once more for its words),
// some hundreds of nanoseconds each on a page of a few MB and up. The scout
// follows the links of several chains ahead at once, one link of each per
// step, asking for each segment and its words before anything reads them, so
// that those waits overlap one another and the pass behind finds its
// segments in cache. It changes nothing and decides nothing: the walk gives
// the same result with or without it, and however far the scout runs ahead
// or falls behind.
//
// Why a queue with a delay. Chains are taken a fixed number of chains ahead
// of the walk, and a followed chain is read again only a fixed number of the
// walk's steps after its segment was asked for: with few chains in flight
// (short chains) a read does not come too soon after its request, and with
// long ones the chains nearest the walk are followed first, none starved by
// chains further ahead.
#pragma once

#include <cstdint>

#include "common/monitor_state.h"
#include "paths/path_store.h"

// Chains followed at once, at most.
constexpr int32_t kScoutCursors = 32;  // a power of two

// A chain being followed: the segment to read next, asked for when the
// clock read readyAt - delay.
struct ScoutCursor {
    int32_t index;
    int32_t first;     // the chain's first segment
    int32_t last;      // its last (0 for a ring)
    int32_t steps;     // links followed, bounded as the walks bound theirs
    uint32_t readyAt;  // the clock from which the segment is read
};

struct ChainScout {
    int32_t lead = 8;    // chains past the walk's own where a chain is taken
    int32_t delay = 8;   // steps of the walk between asking for a segment and reading it
    uint32_t clock = 0;  // steps of the walk so far, modulo 2^32
    int32_t head = 0;    // the cursor that reads next
    int32_t count = 0;   // cursors in the queue, from head on
    ScoutCursor queue[kScoutCursors] = {};
};

// The lead is counted in chains, the delay in the walk's steps: the less work
// a step does, the longer the delay a segment needs to arrive in.
inline void StartScout(ChainScout& scout, int32_t lead, int32_t delay) {
    scout = ChainScout{};
    scout.lead = lead;
    scout.delay = delay;
}

// Reads the segment the cursor is at (asked for before), asks for its words
// and for the next segment of its chain; false where the walks stop: at the
// chain's last segment, at a segment linked back to the first or to itself,
// at a link outside the array.
[[gnu::always_inline]] inline bool ScoutRead(ScoutCursor& c) {
    const Segment& s = SegmentAt(c.index);
    PrefetchSegmentWords(s);
    const int32_t next = s.next;
    if (c.index == c.last || next == c.first || next == c.index || !ValidSegment(next) ||
        ++c.steps >= state.store.segmentCount) {
        return false;
    }
    c.index = next;
    PrefetchMemory(&SegmentAt(next));
    return true;
}

inline void ScoutQueue(ChainScout& scout, ScoutCursor c) {
    if (scout.count == kScoutCursors) return;
    c.readyAt = scout.clock + scout.delay;
    scout.queue[(scout.head + scout.count++) % kScoutCursors] = c;
}

// Called once per chain, as the walk begins chain `position`: asks for the
// first segment of the chain 2 * lead ahead, and takes the one lead ahead
// (whose first segment was asked for lead chains before): reads its first
// segment and, when the chain goes on, queues it.
inline void ScoutChain(ChainScout& scout, int32_t position) {
    const PathStore& store = state.store;
    const int64_t asked = int64_t{position} + 2 * int64_t{scout.lead};
    // The chain records themselves, a lead further on: the array is read
    // in order, but among so many reads elsewhere that it is asked for too.
    if (asked + scout.lead < store.chainCount) PrefetchMemory(&store.chains[asked + scout.lead]);
    if (asked < store.chainCount && ValidSegment(store.chains[asked].first)) {
        PrefetchMemory(&SegmentAt(store.chains[asked].first));
    }
    const int64_t taken = int64_t{position} + scout.lead;
    if (taken >= store.chainCount || !ValidSegment(store.chains[taken].first)) return;
    const Chain& chain = store.chains[taken];
    ScoutCursor c{chain.first, chain.first, chain.last, 0, 0};
    if (ScoutRead(c)) ScoutQueue(scout, c);
}

// Called once for each segment the walk takes: up to two cursors at the head
// of the queue whose segments were asked for `delay` steps ago read them and
// go to its back while their chains go on. Reading two for each segment the
// walk takes, the scout keeps its lead.
[[gnu::always_inline]] inline void ScoutAhead(ChainScout& scout) {
    ++scout.clock;
    for (int32_t step = 0; step < 2 && scout.count > 0; ++step) {
        ScoutCursor c = scout.queue[scout.head];
        if (static_cast<int32_t>(c.readyAt - scout.clock) > 0) return;
        scout.head = (scout.head + 1) % kScoutCursors;
        --scout.count;
        if (ScoutRead(c)) ScoutQueue(scout, c);
    }
}
