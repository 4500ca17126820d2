// The path store and the attribute tables as flat lists of named values, so that
// two runs of one page can be compared field by field and the first difference
// named. Segment data is recorded by its place in the point blocks (not its
// address) and by a hash of its words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ImageField {
    const char* what;
    int64_t item;  // segment index, chain position or table index; -1: the store itself
    int64_t value;
    bool point;  // value is a PackedPoint
};
using StoreImage = std::vector<ImageField>;

// After the interpreter filled the page, before ordering, with the chains
// settled (SettleChains): the store's filling state, the window and line-type
// tables and the attribute words, every segment and every chain.
StoreImage InterpretedImage();

// After OrderChains: its count, every segment's links and shape word, and each
// ordered chain's first, last and group.
StoreImage OrderedImage(int32_t orderedCount);

// "" when equal, else the first field that differs, as
// "segment 12 next: 13 on the indexes, 15 on the literal scans" (the two names
// say which run each image is of).
std::string ImageDifference(const StoreImage& a, const StoreImage& b,
                            const char* aName = "on the indexes",
                            const char* bName = "on the literal scans");
