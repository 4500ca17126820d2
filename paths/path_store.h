// The segment and chain store of one page. State: state.store.
#pragma once

#include <cstdint>

#include "common/monitor_state.h"

// Creates the store. Returns 0, or -3 (nothing is held then).
int32_t InitPathStore(int32_t samePoint10, int32_t sameBlock10);
void ReleasePathStore();
// Closes the open segment into the chains and opens a new one at the cursor.
// Returns 0; -2 when the chain array cannot grow (nothing new is begun);
// -3 when the segment array cannot grow.
int32_t BeginSegment(int32_t pen, int32_t kind);
int32_t NewChain(int32_t pen);
int32_t GrowSegments();

// 1-based access.
inline Segment& SegmentAt(int32_t index) { return state.store.segments[index - 1]; }
inline uint32_t SegmentWordCount(const Segment& s) { return s.shape & kWordCountMask; }
inline int32_t SegmentKindOf(const Segment& s) { return static_cast<int32_t>((s.shape >> kKindShift) & 0xF); }
inline int32_t SegmentPen(const Segment& s) { return static_cast<int32_t>((s.shape >> kPenShift) & 0xFF); }
inline bool SegmentReversed(const Segment& s) { return (s.shape & kReversedBit) != 0; }
inline int32_t ChainPen(const Chain& c) { return static_cast<int32_t>((c.group >> kPenShift) & 0xFF); }
inline int32_t ChainParent(const Chain& c) { return static_cast<int32_t>(c.group & kParentMask); }
