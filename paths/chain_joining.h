// When points meet, and how segments and chains are linked. State: state.store.
#pragma once

#include <cstdint>

#include "common/packed_point.h"

int32_t ApproxDistance(PackedPoint a, PackedPoint b);
// 0 when the points do not meet within the tolerance in force, else their
// ApproxDistance raised to 1 when it is 0.
int32_t MeetDistance(PackedPoint a, PackedPoint b);
int32_t AttachSegment();
void JoinChain(int32_t atEnd, int32_t position);
void ReverseChain(int32_t position);
