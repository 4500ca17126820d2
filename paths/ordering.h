// Completes a page's chains, puts them into cutting order and walks them.
#pragma once

#include <cstdint>

#include "common/monitor_state.h"

struct OrderedChains {
    int32_t count = 0;  // -1 when completing the page failed
    Chain* chains = nullptr;
};

constexpr int32_t kContinuing = 256;

struct SegmentOutput {
    int32_t kind = 0;  // SegmentKind, plus kContinuing
    int32_t valueCount = 0;
    int32_t* values = nullptr;
};

struct ChainOutputStart {
    int32_t segmentCount = -1;
    int32_t pen = 0;
};

OrderedChains OrderChains(int32_t sortMode);
ChainOutputStart BeginChainOutput(int32_t position);
void NextSegmentOutput(SegmentOutput& out);
int64_t ManhattanCost(PackedPoint p);
int64_t BiasedCost(PackedPoint p);
