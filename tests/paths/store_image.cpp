/*
 * Turns the live store and interpreter tables into lists of named numbers and reports the first
 * place where two such lists differ. Pointers become places counted in blocks and data words
 * become a hash, so runs with different addresses can compare equal. InterpretedImage and
 * OrderedImage write their fields in a fixed order and ImageDifference walks two lists in step, so
 * only images from the same function can be compared.
 */
#include "tests/paths/store_image.h"

#include <cstring>
#include <functional>
#include <sstream>

#include "common/monitor_state.h"
#include "paths/path_store.h"

namespace {

// Keeps the pointer to the name, not its text, so the name must outlive the image; the callers
// pass literals.
void Put(StoreImage& image, const char* what, int64_t item, int64_t value) {
    image.push_back({what, item, value, false});
}
void PutPoint(StoreImage& image, const char* what, int64_t item, PackedPoint p) {
    image.push_back({what, item, static_cast<int64_t>(p), true});
}

// Where a data word lies: block number times the block size plus its offset,
// -1 when it lies in no block of the store. A word inside a block wins over
// the end of another: the allocator may place one block right after another,
// and the end of the one is then the start of the next.
int64_t PlaceOf(const PackedPoint* word) {
    const PathStore& s = state.store;
    // The word and the block may belong to different allocations, where a plain < guarantees no
    // consistent order; std::less does.
    const std::less<const PackedPoint*> before;
    if (word == nullptr) return -1;
    for (int32_t b = 0; b < s.blockCount; ++b) {
        const PackedPoint* block = s.blocks[b];
        if (!before(word, block) && before(word, block + kBlockWords)) {
            return int64_t{b} * kBlockWords + (word - block);
        }
    }
    // Accepts a pointer just past a block, such as a cursor in a full one. The end of block 0
    // gives kBlockWords, the same number as the start of block 1.
    for (int32_t b = 0; b < s.blockCount; ++b) {
        if (word == s.blocks[b] + kBlockWords) return int64_t{b} * kBlockWords + kBlockWords;
    }
    return -1;
}

// Multiplying after each xor makes the order of the words count, and unsigned overflow simply
// wraps. A segment with no words or a null data pointer gives the starting value.
int64_t WordsHash(const Segment& g) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t i = 0; i < SegmentWordCount(g) && g.data != nullptr; ++i) {
        h = (h ^ g.data[i]) * 1099511628211ull;
    }
    return static_cast<int64_t>(h);
}

void PutSegmentAttributes(StoreImage& image, int32_t index) {
    const Segment& g = SegmentAt(index);
    Put(image, "segment penWord", index, g.penWord);
    Put(image, "segment lineTypeWord", index, g.lineTypeWord);
    Put(image, "segment windowWord", index, g.windowWord);
    Put(image, "segment data place", index, PlaceOf(g.data));
    Put(image, "segment words hash", index, WordsHash(g));
}

// The cast back to PackedPoint reverses the one in PutPoint, so a point prints as its coordinates
// instead of one packed number.
std::string Value(const ImageField& f) {
    if (!f.point) return std::to_string(f.value);
    const auto p = static_cast<PackedPoint>(f.value);
    return "(" + std::to_string(PointX(p)) + "," + std::to_string(PointY(p)) + ")";
}

}  // namespace

StoreImage InterpretedImage() {
    const PathStore& s = state.store;
    const InterpreterState& in = state.interp;
    StoreImage image;
    Put(image, "store created", -1, s.created);
    // The counts come before the lists they size: when two runs differ in a count, the count
    // itself is reported and not the shifted fields that follow.
    Put(image, "segment count", -1, s.segmentCount);
    Put(image, "chain count", -1, s.chainCount);
    Put(image, "next chain serial", -1, s.nextSerial);
    Put(image, "open segment", -1, s.openSegment);
    Put(image, "block count", -1, s.blockCount);
    Put(image, "room", -1, s.room);
    Put(image, "cursor place", -1, PlaceOf(s.cursor));
    PutPoint(image, "segStart", -1, s.segStart);
    PutPoint(image, "segEnd", -1, s.segEnd);
    Put(image, "segPen", -1, s.segPen);
    Put(image, "tolerance", -1, s.tolerance);
    Put(image, "penState", -1, static_cast<int64_t>(s.penState));
    Put(image, "deferredValid", -1, s.deferredValid);
    Put(image, "startFromDeferred", -1, s.startFromDeferred);
    PutPoint(image, "moveStart", -1, s.moveStart);
    PutPoint(image, "deferredPoint", -1, s.deferredPoint);
    Put(image, "window count", -1, in.windowCount);
    Put(image, "line type count", -1, in.lineTypeCount);
    Put(image, "windowWord", -1, in.windowWord);
    Put(image, "lineTypeWord", -1, in.lineTypeWord);
    Put(image, "currentPenWord", -1, in.currentPenWord);
    Put(image, "lastPenWord", -1, in.lastPenWord);
    Put(image, "lastLineTypeWord", -1, in.lastLineTypeWord);
    Put(image, "lastWindowWord", -1, in.lastWindowWord);
    // A null table adds no entries here, though its count is already recorded above.
    for (int32_t i = 0; i < in.windowCount && in.windows != nullptr; ++i) {
        const WindowEntry& w = in.windows[i];
        Put(image, "window lowX", i, w.lowX);
        Put(image, "window lowY", i, w.lowY);
        Put(image, "window highX", i, w.highX);
        Put(image, "window highY", i, w.highY);
    }
    for (int32_t i = 0; i < in.lineTypeCount && in.lineTypes != nullptr; ++i) {
        const LineTypeEntry& t = in.lineTypes[i];
        Put(image, "line type first", i, t.first);
        Put(image, "line type second", i, t.second);
        Put(image, "line type third", i, t.third);
    }
    // Segments are numbered from 1, and the open one is included.
    for (int32_t i = 1; i <= s.segmentCount; ++i) {
        const Segment& g = SegmentAt(i);
        Put(image, "segment next", i, g.next);
        Put(image, "segment prev", i, g.prev);
        Put(image, "segment shape", i, g.shape);
        PutSegmentAttributes(image, i);
    }
    // Absorbed chains are not skipped, so runs that differ only in where such chains lie still
    // differ here.
    for (int32_t i = 0; i < s.chainCount; ++i) {
        const Chain& c = s.chains[i];
        PutPoint(image, "chain start", i, c.start);
        PutPoint(image, "chain end", i, c.end);
        Put(image, "chain first", i, c.first);
        Put(image, "chain last", i, c.last);
        Put(image, "chain order", i, c.order);
        Put(image, "chain group", i, c.group);
        Put(image, "chain windowWord", i, c.windowWord);
        Put(image, "chain serial", i, c.serial);
        Put(image, "chain segments", i, c.segments);
        Put(image, "chain flipped", i, c.flipped);
    }
    return image;
}

// Leaves out the filling state and the chains' points, serials and flip marks, so runs that differ
// only in these compare equal. Chains from orderedCount on are not read.
StoreImage OrderedImage(int32_t orderedCount) {
    const PathStore& s = state.store;
    StoreImage image;
    Put(image, "ordered count", -1, orderedCount);
    Put(image, "segment count", -1, s.segmentCount);
    Put(image, "maxPen", -1, s.maxPen);
    Put(image, "tolerance", -1, s.tolerance);
    for (int32_t i = 1; i <= s.segmentCount; ++i) {
        const Segment& g = SegmentAt(i);
        Put(image, "segment next", i, g.next);
        Put(image, "segment prev", i, g.prev);
        Put(image, "segment shape", i, g.shape);
        PutSegmentAttributes(image, i);
    }
    for (int32_t i = 0; i < orderedCount && s.chains != nullptr; ++i) {
        const Chain& c = s.chains[i];
        Put(image, "chain first", i, c.first);
        Put(image, "chain last", i, c.last);
        Put(image, "chain group", i, c.group);
    }
    return image;
}

std::string ImageDifference(const StoreImage& first, const StoreImage& second, const char* aName,
                            const char* bName) {
    const size_t n = first.size() < second.size() ? first.size() : second.size();
    for (size_t i = 0; i < n; ++i) {
        const ImageField& a = first[i];
        const ImageField& b = second[i];
        // The text is compared because equal literals may have different addresses.
        const bool sameField = std::strcmp(a.what, b.what) == 0 && a.item == b.item;
        if (sameField && a.value == b.value) continue;
        std::ostringstream os;
        // A different name or item means the lists are out of step, so their values cannot be
        // compared and the walk ends here.
        if (!sameField) {
            os << "the stores differ in shape at " << a.what << " " << a.item << " / " << b.what
               << " " << b.item;
            return os.str();
        }
        // For the name "segment next", item 12 and the values 13 and 15, the default run names
        // give "segment next 12: 13 on the indexes, 15 on the literal scans". Item -1 is not
        // printed.
        os << a.what;
        if (a.item >= 0) os << " " << a.item;
        os << ": " << Value(a) << " " << aName << ", " << Value(b) << " " << bName;
        return os.str();
    }
    // Reached only when the shorter list matches the start of the longer one.
    if (first.size() != second.size()) {
        return "the stores differ in size: " + std::to_string(first.size()) + " fields " + aName +
               ", " + std::to_string(second.size()) + " " + bName;
    }
    return "";
}
