#include "paths/nesting_index.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/memory.h"
#include "paths/path_store.h"

namespace {

constexpr int32_t kPens = 256;  // the pen field of the group word has 8 bits
// Cell sides 2^6 .. 2^33: the smallest expanded box (a point and the slack on
// each side) spans 61 units, the largest (the whole int32 range and the slack)
// 2^32 + 60.
constexpr int kFirstLevelShift = 6;
constexpr int kLevels = 28;
// A thin box gets cells 16, 256, ... times longer than wide, so that a long
// strip is found only near its own line: aspect classes 1 .. 6 lie along x,
// 7 .. 12 along y, class 0 is square.
constexpr int kAspectStep = 4;
constexpr int kMaxAspect = 6;
constexpr int kClasses = 1 + 2 * kMaxAspect;
constexpr int32_t kBucketsPerPen = kClasses * kLevels;
// Cells are counted from -2^31 - 30, where the expanded box of a chain at the
// lowest coordinate begins: every coordinate counted from there is
// non-negative and below 2^32 + 60, so a cell number stays below 2^27 and a
// bucket's cells number below 2^54.
constexpr int64_t kOrigin = -(int64_t{1} << 31) - kNestSlack;
// The radix sort takes at most this many bits a pass.
constexpr int kDigitBits = 11;
constexpr int kMaxPasses = (2 * 27 + kDigitBits - 1) / kDigitBits;
// Below this many records a comparison sort costs less than the digit tables.
constexpr int64_t kRadixMinRecords = 256;
// Below this many single enclosers (and no whole blocks) a comparison sort
// is cheap and the fold is not worth proving; above it the bitmap is used
// whenever the words of its summary (a bit per bitmap word holding an
// encloser, each word of it standing for 4096 positions) number at most
// this many per encloser.
constexpr int32_t kBitmapMinEnclosers = 32;
constexpr int64_t kBitmapWordsPerEncloser = 8;
// Records per block of the summaries that let a query take or pass a whole
// block (of a deep nest, of a pile) without testing each record.
constexpr int32_t kBlockRecords = 8;
// Blocks per group, the summaries one step up.
constexpr int32_t kGroupBlocks = 8;
constexpr int32_t kGroupRecords = kBlockRecords * kGroupBlocks;
// A bucket gets a table of its occupied cells when it spans at most this many
// cells per record: a bit and a half each, with the counts.
constexpr int64_t kMaxCellsPerRecord = 32;
// A cell holding more chains than this is put in order within itself.
constexpr int64_t kCrowdedCell = 64;
// The gate of a pen's small chains (see Gate): at most this many cells per
// record, a byte each (in the spare records, free once they are sorted),
// and the buckets whose cells are at most 2^kGateSpan gate cells a side.
constexpr int64_t kGateCellsPerRecord = 16;
constexpr int kGateSpan = 4;
// The gate is built once this many of a pen's chains have been looked up
// without it, if at least half of them found no encloser in the small
// buckets: where most chains have one (nested figures), marking it costs
// more than it saves.
constexpr int64_t kGateProbe = 1024;

// A chain in the grid, at its anchor: the cell of its bucket that holds the
// lower-left corner of its expanded box. `key` numbers that cell row by row
// among the cells its bucket spans (until then, it holds the cell's column
// and row). The box travels with the record, so that the chains of a cell are
// tested where they lie.
struct NestRecord {
    uint64_t key;
    int32_t minX, minY, maxX, maxY;
    int32_t position;
    uint32_t tag;  // bucket << 1, | 1 when the chain may have an encloser and is looked up
};
static_assert(kGateCellsPerRecord <= sizeof(NestRecord), "the gate lies in the spare records");

struct PlainBox {
    int32_t minX, minY, maxX, maxY;
};

// One bucket (a pen, an aspect class and a level): the cells its anchors
// span, inclusive, and the largest width, height and size of its boxes.
struct Bucket {
    int64_t x0, y0, x1, y1;
    int64_t width, height, size;
    // The occupied cells, where the bucket spans few cells for its records
    // (else null, and its rows are searched): a bit per cell by key, the
    // occupied cells before each word, and where each occupied cell's records
    // begin, one more for the bucket's end.
    const uint64_t* occupied;
    const uint32_t* rank;
    const int32_t* cellStart;
};

// What the records of a block of kBlockRecords in the sorted records have
// in common. Each box reaches at least as far as `inner` on every side and
// is at least `smallest` large, so that when `inner` encloses a chain, all of
// them do; none reaches further than `outer` or is larger than `largest`, so
// that when `outer` cannot enclose it, none of them can.
struct BlockBound {
    PlainBox inner;
    PlainBox outer;
    int64_t smallest;
    int64_t largest;
};

// Encloses, for every record of the block at once. This and BlockMisses are
// asked for every block a deep nest's lookup walks: as calls they cost
// about a seventh of such a page's parent pass.
[[gnu::always_inline]] inline bool BlockEncloses(const BlockBound& b, const NestBox& a) {
    const PlainBox& i = b.inner;
    return HoldsWithinSlack({i.minX, i.minY, i.maxX, i.maxY}, a) &&
           b.smallest - BoxSize(a) >= kNestSlack;
}

// Encloses fails for every record of the block.
[[gnu::always_inline]] inline bool BlockMisses(const BlockBound& b, const NestBox& a) {
    const PlainBox& o = b.outer;
    return !HoldsWithinSlack({o.minX, o.minY, o.maxX, o.maxY}, a) ||
           b.largest - BoxSize(a) < kNestSlack;
}

// Takes the records of `o` into the block `b`.
void Widen(BlockBound& b, const BlockBound& o) {
    b.inner.minX = std::max(b.inner.minX, o.inner.minX);
    b.inner.minY = std::max(b.inner.minY, o.inner.minY);
    b.inner.maxX = std::min(b.inner.maxX, o.inner.maxX);
    b.inner.maxY = std::min(b.inner.maxY, o.inner.maxY);
    b.outer.minX = std::min(b.outer.minX, o.outer.minX);
    b.outer.minY = std::min(b.outer.minY, o.outer.minY);
    b.outer.maxX = std::max(b.outer.maxX, o.outer.maxX);
    b.outer.maxY = std::max(b.outer.maxY, o.outer.maxY);
    b.smallest = std::min(b.smallest, o.smallest);
    b.largest = std::max(b.largest, o.largest);
}

// An encloser as found: its position, and its record for the box.
struct Found {
    int32_t position;
    int32_t offset;
};

// A block or group of records that all enclose the chain, kept whole in the
// hope that one of the chain's enclosers is inside all the others.
struct Unit {
    int64_t at;
    int32_t records;
    const BlockBound* bound;
};

// The records a chain looks at in one bucket: the anchors of the cell
// holding its lower-left corner and of the cell left of it, in that row and
// the row below, as up to two runs of records. Consecutive chains mostly
// share their cells in the buckets of larger chains, and then the runs of
// the chain before are taken again without searching.
struct CellRuns {
    int64_t cx, cy;  // the cell holding the corner
    int32_t rows;
    int64_t begin[2], end[2];
    // Where the last search of a row ended, by row modulo 4: a chain
    // looks at two rows, the chain before it at most one row lower or higher.
    int64_t hint[4];
};

// Where a pen's small chains can enclose anything, in one table instead of a
// lookup in each of their buckets: a grid over the pen's expanded boxes
// whose cell holds (rounded up, in steps of 2^quantum) the largest size of
// the small chains whose expanded box overlaps it, 255 for "too large to
// tell". An encloser's expanded box holds the chain's lower-left corner and
// is at least 30 larger than the chain, so where the corner's cell holds
// less, no small bucket holds an encloser and none is looked at. On a sheet
// of separate figures most cells hold nothing larger than the chain itself.
// Small buckets: cells at most 2^kGateSpan gate cells a side, so that each
// chain marks at most 17 x 17 cells.
struct Gate {
    unsigned char* cells;
    int64_t x0, y0;  // the grid's lower-left corner
    int64_t columns, rows;
    int shift;
    int quantum;
};

struct NestIndex {
    NestRecord* records;   // by bucket, each bucket by anchor key
    NestRecord* spare;     // the same size: gathering and sorting move between the two
    BlockBound* blocks;    // of the records, in order
    BlockBound* groups;    // of the blocks, in order
    int64_t* bucketStart;  // bucket count + 1
    int64_t* bucketFill;
    Bucket* buckets;
    CellRuns* runs;  // kBucketsPerPen, for the pen being looked up
    int64_t* digitCounts;
    uint64_t* bitmap;  // one bit per chain position, all clear between queries
    uint64_t* marked;  // one bit per bitmap word that holds a bit, likewise
    PlainBox* boxes;   // by position, once boxesByPosition
    Found* found;      // the enclosers of one chain
    Unit* units;       // the whole blocks among them
    int32_t* parent;   // by position, 1-based, 0 for none
    bool boxesByPosition;
};

// Each pen's expanded boxes together: the reach of its gate.
struct PenReach {
    int64_t x0, y0, x1, y1;
};

// The level of a side: the smallest cell side of at least side + 61, the
// span of the side with the slack at both ends, so that an expanded box
// lies in its anchor cell and the next cells right, up and up-right.
int LevelOf(int64_t side) {
    return std::bit_width(static_cast<uint64_t>(side + 2 * kNestSlack)) - kFirstLevelShift;
}

// The bucket of a box within its pen: its level by its longer side, and how
// many times kAspectStep levels its shorter side may lie below that.
// Without branches: on a page of lines both ways, which side is the longer
// is a coin toss per chain.
int32_t BucketOf(const NestBox& b) {
    int64_t w = b.maxX - b.minX;
    int64_t h = b.maxY - b.minY;
    int64_t tall = (w - h) >> 63;  // all ones when h > w
    int64_t swap = (w - h) & tall;
    int longer = LevelOf(w - swap);
    int aspect = std::min(kMaxAspect, (longer - LevelOf(h + swap)) / kAspectStep);
    int aspectClass = aspect + (aspect != 0 ? static_cast<int>(tall & kMaxAspect) : 0);
    return aspectClass * kLevels + longer;
}

// The cell sides of a bucket within its pen, as shifts.
void CellShifts(int32_t bucket, int& shiftX, int& shiftY) {
    int aspectClass = bucket / kLevels;
    int longer = bucket % kLevels + kFirstLevelShift;
    int aspect = aspectClass > kMaxAspect ? aspectClass - kMaxAspect : aspectClass;
    int shorter = longer - kAspectStep * aspect;
    shiftX = aspectClass > kMaxAspect ? shorter : longer;
    shiftY = aspectClass > kMaxAspect ? longer : shorter;
}

// Spreads the low 16 bits of v over every fourth bit, so that interleaving
// four offsets gives their place on the Z curve.
uint64_t Spread4(uint64_t v) {
    v = (v | v << 24) & 0x000000FF000000FFu;
    v = (v | v << 12) & 0x000F000F000F000Fu;
    v = (v | v << 6) & 0x0303030303030303u;
    v = (v | v << 3) & 0x1111111111111111u;
    return v;
}

// The top 16 bits of an offset below 2^bits.
uint64_t Scaled(uint64_t offset, int bits) {
    return bits > 16 ? offset >> (bits - 16) : offset << (16 - bits);
}

NestBox BoxOfRecord(const NestRecord& r) {
    return {r.minX, r.minY, r.maxX, r.maxY};
}

// Sorts records by key, and by position within a key, least significant
// digit first over the bits the largest key has (stable, and the records
// come in array order), with `spare` of the same size.
void SortByKey(NestIndex& x, NestRecord* records, NestRecord* spare, int64_t count,
               uint64_t largest) {
    if (count < kRadixMinRecords) {
        // In array order within a cell, as the radix sort leaves them.
        std::sort(records, records + count, [](const NestRecord& a, const NestRecord& b) {
            return a.key != b.key ? a.key < b.key : a.position < b.position;
        });
        return;
    }
    int bits = std::bit_width(largest);
    if (bits == 0) return;
    int passes = (bits + kDigitBits - 1) / kDigitBits;
    int digit = (bits + passes - 1) / passes;
    int64_t values = int64_t{1} << digit;
    uint64_t mask = static_cast<uint64_t>(values - 1);
    int64_t* counts = x.digitCounts;
    std::memset(counts, 0, sizeof(int64_t) * size_t(values * passes));
    for (int64_t i = 0; i < count; ++i) {
        uint64_t key = records[i].key;
        for (int p = 0; p < passes; ++p)
            ++counts[p * values + int64_t((key >> (p * digit)) & mask)];
    }
    NestRecord* from = records;
    NestRecord* to = spare;
    for (int p = 0; p < passes; ++p) {
        int64_t* c = counts + p * values;
        // A digit that all records share moves nothing.
        if (c[(from[0].key >> (p * digit)) & mask] == count) continue;
        int64_t sum = 0;
        for (int64_t v = 0; v < values; ++v) {
            int64_t k = c[v];
            c[v] = sum;
            sum += k;
        }
        for (int64_t i = 0; i < count; ++i) {
            to[c[(from[i].key >> (p * digit)) & mask]++] = from[i];
        }
        std::swap(from, to);
    }
    if (from != records) std::memcpy(records, from, sizeof(NestRecord) * size_t(count));
}

// The first record of [begin, end) whose key is not below `key`, searched
// from `hint` in either direction: a chain's cells lie near the cells of the
// chain before it, so the search gallops out from where that one ended.
int64_t Seek(const NestRecord* r, int64_t begin, int64_t end, int64_t hint, uint64_t key) {
    int64_t low;   // begin - 1, or r[low].key < key
    int64_t high;  // end, or r[high].key >= key
    if (hint < end && r[hint].key < key) {
        low = hint;
        int64_t step = 1;
        while (low + step < end && r[low + step].key < key) {
            low += step;
            step *= 2;
        }
        high = std::min(low + step, end);
    } else {
        high = hint;
        int64_t step = 1;
        while (high - step >= begin && r[high - step].key >= key) {
            high -= step;
            step *= 2;
        }
        low = std::max(high - step, begin - 1);
    }
    while (high - low > 1) {
        int64_t middle = low + (high - low) / 2;
        if (r[middle].key < key) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return high;
}

// The fold of the scan over the enclosers in array order, for a few
// enclosers in found: the first is the best, each later one replaces it when
// Replaces says so.
int32_t FoldFound(NestIndex& x, int32_t count) {
    const NestRecord* records = x.records;
    Found* found = x.found;
    std::sort(found, found + count,
              [](const Found& a, const Found& b) { return a.position < b.position; });
    int32_t best = found[0].position;
    NestBox bestBox = BoxOfRecord(records[found[0].offset]);
    for (int32_t i = 1; i < count; ++i) {
        NestBox b = BoxOfRecord(records[found[i].offset]);
        if (Replaces(b, bestBox)) {
            best = found[i].position;
            bestBox = b;
        }
    }
    return best;
}

// The same fold for many enclosers, marked in the bitmap: they are taken in
// array order from it, visiting only the words its summary marks, their
// boxes from a copy by position made the first time. Clears both.
int32_t FoldBitmap(NestIndex& x, int32_t chainCount) {
    if (!x.boxesByPosition) {
        const Chain* chains = state.store.chains;
        for (int32_t i = 0; i < chainCount; ++i) {
            const Chain& c = chains[i];
            x.boxes[i] = {PointX(BoxLow(c)), PointY(BoxLow(c)), PointX(BoxHigh(c)),
                          PointY(BoxHigh(c))};
        }
        x.boxesByPosition = true;
    }
    const PlainBox* boxes = x.boxes;
    int64_t summaries = (static_cast<int64_t>(chainCount) + 4095) / 4096;
    int32_t best = -1;
    NestBox bestBox{};
    for (int64_t m = 0; m < summaries; ++m) {
        uint64_t words = x.marked[m];
        x.marked[m] = 0;
        while (words != 0) {
            int64_t w = m * 64 + std::countr_zero(words);
            words &= words - 1;
            uint64_t bits = x.bitmap[w];
            x.bitmap[w] = 0;
            while (bits != 0) {
                int32_t position = static_cast<int32_t>(w * 64 + std::countr_zero(bits));
                bits &= bits - 1;
                const PlainBox& p = boxes[position];
                NestBox b = {p.minX, p.minY, p.maxX, p.maxY};
                if (best < 0 || Replaces(b, bestBox)) {
                    best = position;
                    bestBox = b;
                }
            }
        }
    }
    return best;
}

// The enclosers of one chain as they are found: single records in found,
// whole blocks in units. `word` and `bits` gather the bits of one bitmap
// word while they are marked, since enclosers come in runs of near
// positions.
struct Enclosers {
    int32_t count = 0;  // in found
    int32_t units = 0;
    int64_t word = -1;
    uint64_t bits = 0;
};

// Adds the gathered bits of one word to the bitmap, and the word to those
// marked.
void Flush(NestIndex& x, const Enclosers& e) {
    x.bitmap[e.word] |= e.bits;
    x.marked[e.word >> 6] |= uint64_t{1} << (e.word & 63);
}

void Mark(NestIndex& x, Enclosers& e, int32_t position) {
    if (position >> 6 != e.word) {
        if (e.word >= 0) Flush(x, e);
        e.word = position >> 6;
        e.bits = 0;
    }
    e.bits |= uint64_t{1} << (position & 63);
}

// Takes the records of the whole blocks into found one by one.
void ExpandUnits(NestIndex& x, Enclosers& e) {
    for (int32_t u = 0; u < e.units; ++u) {
        const Unit& unit = x.units[u];
        for (int64_t k = unit.at; k < unit.at + unit.records; ++k) {
            x.found[e.count++] = {x.records[k].position, static_cast<int32_t>(k)};
        }
    }
    e.units = 0;
}

// Adds the enclosers among the records [begin, end). A long run, as in deep
// nesting, is taken a block or a group at a time where every record of it
// encloses `a`.
void Collect(NestIndex& x, Enclosers& e, int64_t begin, int64_t end, const NestBox& a) {
    const NestRecord* records = x.records;
    for (int64_t at = begin; at < end;) {
        if (at % kGroupRecords == 0 && at + kGroupRecords <= end) {
            const BlockBound& g = x.groups[at / kGroupRecords];
            if (BlockMisses(g, a)) {
                at += kGroupRecords;
                continue;
            }
            if (BlockEncloses(g, a)) {
                x.units[e.units++] = {at, kGroupRecords, &g};
                at += kGroupRecords;
                continue;
            }
        }
        if (at % kBlockRecords == 0 && at + kBlockRecords <= end) {
            const BlockBound& b = x.blocks[at / kBlockRecords];
            if (BlockMisses(b, a)) {
                at += kBlockRecords;
                continue;
            }
            if (BlockEncloses(b, a)) {
                x.units[e.units++] = {at, kBlockRecords, &b};
                at += kBlockRecords;
                continue;
            }
        }
        const NestRecord& r = records[at];
        bool encloses = Encloses(BoxOfRecord(r), a);
        // Stored always, kept when it encloses: no branch to mispredict on
        // the answer.
        x.found[e.count] = {r.position, static_cast<int32_t>(at)};
        e.count += encloses;
        ++at;
    }
}

// B is inside the best-so-far `best` closely enough to replace it, and `best`
// never replaces B: whichever of the two comes first in the array, the fold
// ends with `best` once both are seen.
bool Beats(const NestBox& best, const NestBox& b) {
    return Replaces(best, b) && !Replaces(b, best);
}

// Beats(m, b) for every record b of the block.
bool BeatsBlock(const NestBox& m, const BlockBound& bound) {
    const PlainBox& i = bound.inner;
    int64_t size = BoxSize(m);
    // Each record reaches at least as far as `inner` on every side, so it
    // holds m within the slack when `inner` does; m replaces it when it is
    // not much smaller either.
    bool replaced = HoldsWithinSlack({i.minX, i.minY, i.maxX, i.maxY}, m) &&
                    size - bound.smallest <= kNestSlack;
    // It never replaces m when it is far larger, or when `inner` already
    // lies more than the slack outside m on some side.
    bool neverReplaces = bound.smallest - size > kNestSlack || i.minX < m.minX - kNestSlack ||
                         i.minY < m.minY - kNestSlack || i.maxX > m.maxX + kNestSlack ||
                         i.maxY > m.maxY + kNestSlack;
    return replaced && neverReplaces;
}

// The fold's result without the fold, where it can be proved: the record of
// an encloser m that beats every other encloser (Beats). Whenever m comes in
// the array, it replaces whatever is best then, and nothing after replaces
// it, so the fold ends with m in any array order. m is sought as the
// smallest encloser; whole blocks are judged by their bounds, and a block
// they leave in doubt record by record. -1 when no such m is found (some two
// enclosers do not nest far enough apart), and then the fold decides.
int64_t ProvedBest(const NestIndex& x, const Enclosers& e) {
    const NestRecord* records = x.records;
    int64_t best = -1;
    int64_t bestSize = INT64_MAX;
    for (int32_t i = 0; i < e.count; ++i) {
        int64_t size = BoxSize(BoxOfRecord(records[x.found[i].offset]));
        if (size < bestSize) {
            best = x.found[i].offset;
            bestSize = size;
        }
    }
    const Unit* bestUnit = nullptr;
    for (int32_t u = 0; u < e.units; ++u) {
        if (x.units[u].bound->smallest < bestSize) {
            bestUnit = &x.units[u];
            bestSize = bestUnit->bound->smallest;
        }
    }
    if (bestUnit != nullptr) {
        for (int64_t k = bestUnit->at; k < bestUnit->at + bestUnit->records; ++k) {
            if (BoxSize(BoxOfRecord(records[k])) == bestSize) {
                best = k;
                break;
            }
        }
    }
    NestBox m = BoxOfRecord(records[best]);
    for (int32_t i = 0; i < e.count; ++i) {
        int64_t k = x.found[i].offset;
        if (k != best && !Beats(m, BoxOfRecord(records[k]))) return -1;
    }
    for (int32_t u = 0; u < e.units; ++u) {
        const Unit& unit = x.units[u];
        bool holdsBest = best >= unit.at && best < unit.at + unit.records;
        if (!holdsBest && BeatsBlock(m, *unit.bound)) continue;
        for (int64_t k = unit.at; k < unit.at + unit.records; ++k) {
            if (k != best && !Beats(m, BoxOfRecord(records[k]))) return -1;
        }
    }
    return best;
}

// The set bits of v, in a few instructions: the library is built for any
// x86-64, where std::popcount is a call.
int64_t CountBits(uint64_t v) {
    v -= (v >> 1) & 0x5555555555555555u;
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int64_t>((v * 0x0101010101010101u) >> 56);
}

// The runs of records anchored where an encloser in bucket `k` of the pen
// must be: its expanded box holds the chain's lower-left corner (qx, qy) and
// is smaller than a cell each way, so its anchor is the cell holding that
// corner or the one left of it, in that row or the row below.
const CellRuns& RunsAt(NestIndex& x, int32_t first, int32_t k, int64_t qx, int64_t qy) {
    CellRuns& r = x.runs[k];
    int shiftX, shiftY;
    CellShifts(k, shiftX, shiftY);
    int64_t cx = qx >> shiftX;
    int64_t cy = qy >> shiftY;
    if (cx == r.cx && cy == r.cy) return r;
    r.cx = cx;
    r.cy = cy;
    r.rows = 0;
    const Bucket& s = x.buckets[first + k];
    int64_t begin = x.bucketStart[first + k];
    int64_t end = x.bucketStart[first + k + 1];
    int64_t x0 = std::max(cx - 1, s.x0);
    int64_t x1 = std::min(cx, s.x1);
    if (x0 > x1) return r;
    for (int64_t row = std::max(cy - 1, s.y0); row <= std::min(cy, s.y1); ++row) {
        uint64_t low = static_cast<uint64_t>((row - s.y0) * (s.x1 - s.x0 + 1) + (x0 - s.x0));
        uint64_t high = low + static_cast<uint64_t>(x1 - x0);
        int64_t at, stop;
        if (s.occupied != nullptr) {
            // Most rows hold none of the one or two cells: told by their
            // bits, without counting.
            uint64_t word = low >> 6;
            int shift = static_cast<int>(low & 63);
            uint64_t bits = s.occupied[word] >> shift;
            if (shift == 63) bits |= s.occupied[word + 1] << 1;
            bits &= high > low ? 3 : 1;
            if (bits == 0) continue;
            int64_t rank =
                s.rank[word] + CountBits(s.occupied[word] & ((uint64_t{1} << shift) - 1));
            at = s.cellStart[rank];
            stop = s.cellStart[rank + int64_t(bits & 1) + int64_t(bits >> 1)];
        } else {
            int64_t& hint = r.hint[row & 3];
            at = Seek(x.records, begin, end, hint, low);
            hint = at;
            stop = at;
            while (stop < end && x.records[stop].key <= high) ++stop;
        }
        if (stop > at) {
            r.begin[r.rows] = at;
            r.end[r.rows] = stop;
            ++r.rows;
        }
    }
    return r;
}

// The bucket's cells are at most 2^kGateSpan cells of a gate with cells of
// 2^shift a side.
bool GatedBucket(int32_t k, int shift) {
    int shiftX, shiftY;
    CellShifts(k, shiftX, shiftY);
    return shiftX <= shift + kGateSpan && shiftY <= shift + kGateSpan;
}

// The gate of one pen (whose buckets begin at `first`) over its reach, not
// yet marked: the finest grid of at most kGateCellsPerRecord cells per
// record.
Gate ShapeGate(NestIndex& x, int32_t first, const PenReach& reach) {
    const int64_t* start = x.bucketStart + first;
    int64_t records = start[kBucketsPerPen] - start[0];
    Gate g{reinterpret_cast<unsigned char*>(x.spare), reach.x0, reach.y0, 0, 0, 4, 0};
    for (;; ++g.shift) {
        g.columns = ((reach.x1 - reach.x0) >> g.shift) + 1;
        g.rows = ((reach.y1 - reach.y0) >> g.shift) + 1;
        if (g.columns * (g.rows + 1) + 1 <= kGateCellsPerRecord * records) break;
    }
    // Steps fine enough that the largest small size takes at most 254 of
    // them.
    int64_t largest = 0;
    for (int32_t k = 0; k < kBucketsPerPen; ++k) {
        if (start[k + 1] != start[k] && GatedBucket(k, g.shift))
            largest = std::max(largest, x.buckets[first + k].size);
    }
    while ((largest >> g.quantum) >= 254) ++g.quantum;
    return g;
}

// Marks the gate: each small record raises the cells its expanded box
// overlaps to its size.
void MarkGate(NestIndex& x, int32_t first, Gate& g) {
    const int64_t* start = x.bucketStart + first;
    std::memset(g.cells, 0, size_t(g.columns * (g.rows + 1) + 1));
    for (int32_t k = 0; k < kBucketsPerPen; ++k) {
        if (start[k + 1] == start[k] || !GatedBucket(k, g.shift)) continue;
        for (int64_t i = start[k]; i < start[k + 1]; ++i) {
            const NestRecord& r = x.records[i];
            int64_t size = BoxSize(BoxOfRecord(r));
            int64_t steps = (size + (int64_t{1} << g.quantum) - 1) >> g.quantum;
            auto value = static_cast<unsigned char>(std::min<int64_t>(steps, 255));
            int64_t cx0 = (r.minX - kNestSlack - g.x0) >> g.shift;
            int64_t cx1 = (r.maxX + kNestSlack - g.x0) >> g.shift;
            int64_t cy0 = (r.minY - kNestSlack - g.y0) >> g.shift;
            int64_t cy1 = (r.maxY + kNestSlack - g.y0) >> g.shift;
            if (cx1 - cx0 <= 1 && cy1 - cy0 <= 1) {
                // The common case without a loop to mispredict: the four
                // cells from the first, one or two of them more than the box
                // overlaps, which only opens the gate where it need not be
                // (the grid has a spare row for them).
                unsigned char* cell = g.cells + cy0 * g.columns + cx0;
                cell[0] = std::max(cell[0], value);
                cell[1] = std::max(cell[1], value);
                cell[g.columns] = std::max(cell[g.columns], value);
                cell[g.columns + 1] = std::max(cell[g.columns + 1], value);
                continue;
            }
            for (int64_t cy = cy0; cy <= cy1; ++cy) {
                unsigned char* row = g.cells + cy * g.columns;
                for (int64_t cx = cx0; cx <= cx1; ++cx) row[cx] = std::max(row[cx], value);
            }
        }
    }
}

// Some small chain may enclose `a`: the cell of its lower-left corner holds
// a size at least 30 above a's, or one too large to tell.
bool GateOpen(const Gate& g, const NestBox& a) {
    unsigned char value =
        g.cells[((a.minY - g.y0) >> g.shift) * g.columns + ((a.minX - g.x0) >> g.shift)];
    return value == 255 || (int64_t{value} << g.quantum) >= BoxSize(a) + kNestSlack;
}

// Finds the parents of the chains of one pen, whose buckets begin at `first`:
// bucket by bucket and row by row within a bucket, so that the cells looked
// up move little from one chain to the next.
void QueryPen(NestIndex& x, int32_t first, int32_t chainCount, const PenReach& reach) {
    const int64_t* start = x.bucketStart + first;
    int64_t summaries = (static_cast<int64_t>(chainCount) + 4095) / 4096;
    // The buckets in use, those beyond the gate first: a chain that the
    // gate turns away looks at those alone.
    int32_t used[kBucketsPerPen];
    int32_t usedCount = 0;
    Gate gate = ShapeGate(x, first, reach);
    bool gateMarked = false;
    int64_t probed = 0;
    int64_t turnedAway = 0;
    for (int32_t k = 0; k < kBucketsPerPen; ++k) {
        if (start[k + 1] != start[k] && !GatedBucket(k, gate.shift)) used[usedCount++] = k;
    }
    int32_t ungatedCount = usedCount;
    for (int32_t k = 0; k < kBucketsPerPen; ++k) {
        if (start[k + 1] != start[k] && GatedBucket(k, gate.shift)) used[usedCount++] = k;
    }
    for (int32_t u = 0; u < usedCount; ++u) {
        int32_t k = used[u];
        CellRuns& r = x.runs[k];
        r.cx = r.cy = -1;
        r.rows = 0;
        for (int64_t& h : r.hint) h = start[k];
    }
    for (int32_t u = 0; u < usedCount; ++u) {
        for (int64_t q = start[used[u]]; q < start[used[u] + 1]; ++q) {
            const NestRecord& query = x.records[q];
            if ((query.tag & 1) == 0) continue;
            NestBox a = BoxOfRecord(query);
            int64_t width = a.maxX - a.minX;
            int64_t height = a.maxY - a.minY;
            Enclosers e;
            int32_t lookAt = !gateMarked || GateOpen(gate, a) ? usedCount : ungatedCount;
            int32_t countBefore = -1;  // the enclosers before the small buckets
            int32_t unitsBefore = -1;
            for (int32_t v = 0; v < lookAt; ++v) {
                if (v == ungatedCount) {
                    countBefore = e.count;
                    unitsBefore = e.units;
                }
                // An encloser is at most 60 narrower or lower, and 30 larger.
                const Bucket& b = x.buckets[first + used[v]];
                if (b.width < width - 2 * kNestSlack || b.height < height - 2 * kNestSlack ||
                    b.size < width + height + kNestSlack) {
                    continue;
                }
                const CellRuns& r = RunsAt(x, first, used[v], a.minX - kOrigin, a.minY - kOrigin);
                for (int32_t k = 0; k < r.rows; ++k) Collect(x, e, r.begin[k], r.end[k], a);
            }
            if (!gateMarked && probed < kGateProbe) {
                ++probed;
                turnedAway += countBefore < 0 || (e.count == countBefore && e.units == unitsBefore);
                if (probed == kGateProbe && 2 * turnedAway >= probed) {
                    MarkGate(x, first, gate);
                    gateMarked = true;
                }
            }
            if (e.units > 0 || e.count >= kBitmapMinEnclosers) {
                int64_t best = ProvedBest(x, e);
                if (best >= 0) {
                    x.parent[query.position] = x.records[best].position + 1;
                    continue;
                }
                ExpandUnits(x, e);
            }
            if (e.count >= kBitmapMinEnclosers && summaries <= kBitmapWordsPerEncloser * e.count) {
                for (int32_t i = 0; i < e.count; ++i) Mark(x, e, x.found[i].position);
                Flush(x, e);
                x.parent[query.position] = FoldBitmap(x, chainCount) + 1;
            } else if (e.count == 1) {
                // A lone encloser is the parent (a figure in a frame).
                x.parent[query.position] = x.found[0].position + 1;
            } else if (e.count > 0) {
                x.parent[query.position] = FoldFound(x, e.count) + 1;
            }
        }
    }
}

// Orders the records of each crowded cell (more than kCrowdedCell) within
// it, along a Z curve over the places of both corners, the upper-right one
// counted down: a box nested in another lies at least as far along every one
// of those four ways (less the slack), so nested figures keep their order of
// nesting, and blocks hold chains of like place and size, which the
// summaries take or pass whole. Cells that hold a few chains each, as on
// most pages, are left as the sort left them.
void SortCrowdedCells(NestIndex& x, int64_t recordCount) {
    NestRecord* records = x.records;
    for (int64_t begin = 0; begin < recordCount;) {
        int64_t end = begin + 1;
        while (end < recordCount && records[end].key == records[begin].key &&
               records[end].tag >> 1 == records[begin].tag >> 1) {
            ++end;
        }
        if (end - begin > kCrowdedCell) {
            int shiftX, shiftY;
            CellShifts(static_cast<int32_t>((records[begin].tag >> 1) % kBucketsPerPen), shiftX,
                       shiftY);
            auto place = [shiftX, shiftY](const NestRecord& r) {
                // The top 16 bits of each corner's offset from the cell, the
                // lower-left one within one cell, the upper-right one within
                // two and counted from the far end.
                auto along = [](int32_t low, int32_t high, int shift, uint64_t& ll, uint64_t& ur) {
                    int64_t anchor = low - kNestSlack - kOrigin;
                    int64_t cell = anchor >> shift << shift;
                    int64_t far = cell + (int64_t{2} << shift) - 1;
                    ll = Scaled(static_cast<uint64_t>(anchor - cell), shift);
                    ur = Scaled(static_cast<uint64_t>(far - (high + kNestSlack - kOrigin)),
                                shift + 1);
                };
                uint64_t llx, urx, lly, ury;
                along(r.minX, r.maxX, shiftX, llx, urx);
                along(r.minY, r.maxY, shiftY, lly, ury);
                return Spread4(llx) | Spread4(lly) << 1 | Spread4(urx) << 2 | Spread4(ury) << 3;
            };
            // The records of a cell share its key: while they are sorted, it
            // holds each one's place, worked out once instead of at every
            // comparison.
            const uint64_t cellKey = records[begin].key;
            for (int64_t i = begin; i < end; ++i) records[i].key = place(records[i]);
            std::sort(records + begin, records + end, [](const NestRecord& a, const NestRecord& b) {
                return a.key != b.key ? a.key < b.key : a.position < b.position;
            });
            for (int64_t i = begin; i < end; ++i) records[i].key = cellKey;
        }
        begin = end;
    }
}

// The cells a bucket's anchors span, when a table of them costs little
// beside its records (else 0).
uint64_t TabledCells(const NestIndex& x, int32_t k) {
    int64_t count = x.bucketStart[k + 1] - x.bucketStart[k];
    const Bucket& s = x.buckets[k];
    if (count == 0 || s.x1 - s.x0 >= kMaxCellsPerRecord * count) return 0;
    int64_t cells = (s.x1 - s.x0 + 1) * (s.y1 - s.y0 + 1);
    return cells <= kMaxCellsPerRecord * count ? static_cast<uint64_t>(cells) : 0;
}

// Gives each bucket that spans few cells for its records a table of its
// occupied cells, in a block of their own (returned, to be freed). A chain
// looking up such a bucket finds its runs by a count of bits, without a
// search; a bucket without one (or all, when the block cannot be had) is
// searched, with the same records found.
unsigned char* BuildCellTables(NestIndex& x, int32_t bucketCount) {
    uint64_t words = 0;
    uint64_t starts = 0;
    for (int32_t k = 0; k < bucketCount; ++k) {
        uint64_t cells = TabledCells(x, k);
        if (cells == 0) continue;
        words += cells / 64 + 2;
        starts += static_cast<uint64_t>(x.bucketStart[k + 1] - x.bucketStart[k]) + 1;
    }
    if (words == 0) return nullptr;
    uint64_t total = sizeof(uint64_t) * words + sizeof(uint32_t) * words + sizeof(int32_t) * starts;
    if (total > SIZE_MAX) return nullptr;
    auto* block = static_cast<unsigned char*>(AllocateIndexMemory(size_t(total)));
    if (block == nullptr) return nullptr;
    auto* bits = reinterpret_cast<uint64_t*>(block);
    auto* rank = reinterpret_cast<uint32_t*>(bits + words);
    auto* cellStart = reinterpret_cast<int32_t*>(rank + words);
    std::memset(bits, 0, sizeof(uint64_t) * size_t(words));
    for (int32_t k = 0; k < bucketCount; ++k) {
        uint64_t cells = TabledCells(x, k);
        if (cells == 0) continue;
        Bucket& s = x.buckets[k];
        int64_t begin = x.bucketStart[k];
        int64_t end = x.bucketStart[k + 1];
        uint64_t bucketWords = cells / 64 + 2;
        int32_t occupied = 0;
        for (int64_t i = begin; i < end; ++i) {
            uint64_t key = x.records[i].key;
            if (i > begin && key == x.records[i - 1].key) continue;
            bits[key >> 6] |= uint64_t{1} << (key & 63);
            cellStart[occupied++] = static_cast<int32_t>(i);
        }
        cellStart[occupied] = static_cast<int32_t>(end);
        uint32_t sum = 0;
        for (uint64_t w = 0; w < bucketWords; ++w) {
            rank[w] = sum;
            sum += static_cast<uint32_t>(CountBits(bits[w]));
        }
        s.occupied = bits;
        s.rank = rank;
        s.cellStart = cellStart;
        bits += bucketWords;
        rank += bucketWords;
        cellStart += occupied + 1;
    }
    return block;
}

}  // namespace

bool FindParentsByIndex() {
    PathStore& store = state.store;
    int32_t n = store.chainCount;
    if (n <= 0) return true;

    // A chain looks for enclosers only when some chain of its pen is 30
    // larger, and is looked at only when some chain of its pen is 30 smaller:
    // on a page of equal figures nothing is indexed. The pens in use are
    // numbered densely, so that the buckets are only those of pens in use.
    int64_t minSize[kPens];
    int64_t maxSize[kPens];
    std::fill(minSize, minSize + kPens, INT64_MAX);
    std::fill(maxSize, maxSize + kPens, INT64_MIN);
    for (int32_t i = 0; i < n; ++i) {
        const Chain& c = store.chains[i];
        int32_t pen = ChainPen(c);
        int64_t size = BoxSize(BoxOf(c));
        minSize[pen] = std::min(minSize[pen], size);
        maxSize[pen] = std::max(maxSize[pen], size);
    }
    bool indexed[kPens];
    int32_t firstBucket[kPens];
    int32_t bucketCount = 0;
    for (int32_t p = 0; p < kPens; ++p) {
        indexed[p] = maxSize[p] >= minSize[p] && maxSize[p] - minSize[p] >= kNestSlack;
        firstBucket[p] = bucketCount;
        if (indexed[p]) bucketCount += kBucketsPerPen;
    }
    if (bucketCount == 0) {
        // No chain is 30 larger than another of its pen: none has a parent.
        for (int32_t i = 0; i < n; ++i) {
            Chain& c = store.chains[i];
            c.group = WithGroupParent(c.group, 0);
        }
        return true;
    }

    // The parts go from the widest alignment down, so each stays aligned.
    uint64_t recordBytes = sizeof(NestRecord) * static_cast<uint64_t>(n);
    uint64_t blockBytes =
        sizeof(BlockBound) * ((static_cast<uint64_t>(n) + kBlockRecords - 1) / kBlockRecords);
    uint64_t groupBytes =
        sizeof(BlockBound) * ((static_cast<uint64_t>(n) + kGroupRecords - 1) / kGroupRecords);
    uint64_t startBytes = sizeof(int64_t) * (2 * static_cast<uint64_t>(bucketCount) + 1);
    uint64_t bucketBytes = sizeof(Bucket) * static_cast<uint64_t>(bucketCount);
    uint64_t runBytes = sizeof(CellRuns) * kBucketsPerPen;
    uint64_t digitBytes = sizeof(int64_t) * kMaxPasses * (uint64_t{1} << kDigitBits);
    uint64_t bitmapBytes = sizeof(uint64_t) * ((static_cast<uint64_t>(n) + 63) / 64);
    uint64_t markedBytes = sizeof(uint64_t) * ((static_cast<uint64_t>(n) + 4095) / 4096);
    uint64_t boxBytes = sizeof(PlainBox) * static_cast<uint64_t>(n);
    uint64_t foundBytes = sizeof(Found) * static_cast<uint64_t>(n);
    uint64_t unitBytes = sizeof(Unit) * (static_cast<uint64_t>(n) / kBlockRecords + 1);
    uint64_t positionBytes = sizeof(int32_t) * static_cast<uint64_t>(n);
    uint64_t total = 2 * recordBytes + blockBytes + groupBytes + startBytes + bucketBytes +
                     runBytes + digitBytes + bitmapBytes + markedBytes + boxBytes + foundBytes +
                     unitBytes + positionBytes;
    if (total > SIZE_MAX) return false;
    unsigned char* block = static_cast<unsigned char*>(AllocateIndexMemory(size_t(total)));
    if (block == nullptr) return false;

    NestIndex x{};
    unsigned char* part = block;
    x.records = reinterpret_cast<NestRecord*>(part);
    x.spare = reinterpret_cast<NestRecord*>(part += recordBytes);
    x.blocks = reinterpret_cast<BlockBound*>(part += recordBytes);
    x.groups = reinterpret_cast<BlockBound*>(part += blockBytes);
    x.bucketStart = reinterpret_cast<int64_t*>(part += groupBytes);
    x.bucketFill = x.bucketStart + bucketCount + 1;
    x.buckets = reinterpret_cast<Bucket*>(part += startBytes);
    x.runs = reinterpret_cast<CellRuns*>(part += bucketBytes);
    x.digitCounts = reinterpret_cast<int64_t*>(part += runBytes);
    x.bitmap = reinterpret_cast<uint64_t*>(part += digitBytes);
    x.marked = reinterpret_cast<uint64_t*>(part += bitmapBytes);
    x.boxes = reinterpret_cast<PlainBox*>(part += markedBytes);
    x.found = reinterpret_cast<Found*>(part += boxBytes);
    x.units = reinterpret_cast<Unit*>(part += foundBytes);
    x.parent = reinterpret_cast<int32_t*>(part += unitBytes);
    std::memset(x.bitmap, 0, size_t(bitmapBytes));
    std::memset(x.marked, 0, size_t(markedBytes));
    std::memset(x.parent, 0, size_t(positionBytes));
    std::memset(x.bucketStart, 0, sizeof(int64_t) * (size_t(bucketCount) + 1));

    // The records in array order, into the spare half, with the size of each
    // bucket, the cells its anchors span and the extents of its boxes.
    int64_t recordCount = 0;
    PenReach reach[kPens];
    for (PenReach& r : reach) r = {INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
    for (int32_t i = 0; i < n; ++i) {
        const Chain& c = store.chains[i];
        int32_t pen = ChainPen(c);
        NestBox b = BoxOf(c);
        int64_t size = BoxSize(b);
        bool asks = size <= maxSize[pen] - kNestSlack;
        if (!asks && size < minSize[pen] + kNestSlack) continue;
        int32_t k = BucketOf(b);
        int shiftX, shiftY;
        CellShifts(k, shiftX, shiftY);
        int64_t cx = (b.minX - kNestSlack - kOrigin) >> shiftX;
        int64_t cy = (b.minY - kNestSlack - kOrigin) >> shiftY;
        int32_t bucket = firstBucket[pen] + k;
        NestRecord& r = x.spare[recordCount++];
        r.key = static_cast<uint64_t>(cx) | static_cast<uint64_t>(cy) << 32;
        r.minX = PointX(BoxLow(c));
        r.minY = PointY(BoxLow(c));
        r.maxX = PointX(BoxHigh(c));
        r.maxY = PointY(BoxHigh(c));
        r.position = i;
        r.tag = static_cast<uint32_t>(bucket) << 1 | uint32_t{asks};
        PenReach& pr = reach[pen];
        pr.x0 = std::min(pr.x0, b.minX - kNestSlack);
        pr.y0 = std::min(pr.y0, b.minY - kNestSlack);
        pr.x1 = std::max(pr.x1, b.maxX + kNestSlack);
        pr.y1 = std::max(pr.y1, b.maxY + kNestSlack);
        Bucket& s = x.buckets[bucket];
        if (x.bucketStart[bucket + 1]++ == 0)
            s = {cx, cy, cx, cy, 0, 0, 0, nullptr, nullptr, nullptr};
        s.x0 = std::min(s.x0, cx);
        s.y0 = std::min(s.y0, cy);
        s.x1 = std::max(s.x1, cx);
        s.y1 = std::max(s.y1, cy);
        s.width = std::max(s.width, b.maxX - b.minX);
        s.height = std::max(s.height, b.maxY - b.minY);
        s.size = std::max(s.size, size);
    }
    for (int32_t k = 0; k < bucketCount; ++k) x.bucketStart[k + 1] += x.bucketStart[k];

    // Gathered by bucket, numbering each anchor within its bucket's span,
    // then each bucket sorted by anchor.
    std::memcpy(x.bucketFill, x.bucketStart, sizeof(int64_t) * size_t(bucketCount));
    for (int64_t i = 0; i < recordCount; ++i) {
        NestRecord r = x.spare[i];
        uint32_t bucket = r.tag >> 1;
        const Bucket& s = x.buckets[bucket];
        int64_t cx = static_cast<int64_t>(r.key & 0xFFFFFFFFu);
        int64_t cy = static_cast<int64_t>(r.key >> 32);
        r.key = static_cast<uint64_t>((cy - s.y0) * (s.x1 - s.x0 + 1) + (cx - s.x0));
        x.records[x.bucketFill[bucket]++] = r;
    }
    for (int32_t k = 0; k < bucketCount; ++k) {
        int64_t begin = x.bucketStart[k];
        int64_t count = x.bucketStart[k + 1] - begin;
        if (count == 0) continue;
        const Bucket& s = x.buckets[k];
        uint64_t largest = static_cast<uint64_t>((s.y1 - s.y0 + 1) * (s.x1 - s.x0 + 1) - 1);
        SortByKey(x, x.records + begin, x.spare + begin, count, largest);
    }
    SortCrowdedCells(x, recordCount);
    unsigned char* tables = BuildCellTables(x, bucketCount);
    // A query takes a block or group by its summary only where it lies
    // wholly inside one of its runs, that is within two neighbouring cells of
    // one bucket; the others are never read and are left unset.
    auto summarised = [&x](int64_t first, int64_t records) {
        const NestRecord& low = x.records[first];
        const NestRecord& high = x.records[first + records - 1];
        return low.tag >> 1 == high.tag >> 1 && high.key - low.key <= 1;
    };
    for (int64_t first = 0; first + kBlockRecords <= recordCount; first += kBlockRecords) {
        if (!summarised(first, kBlockRecords)) continue;
        BlockBound& b = x.blocks[first / kBlockRecords];
        for (int64_t k = first; k < first + kBlockRecords; ++k) {
            const NestRecord& r = x.records[k];
            PlainBox box = {r.minX, r.minY, r.maxX, r.maxY};
            int64_t size = BoxSize(BoxOfRecord(r));
            BlockBound one = {box, box, size, size};
            if (k == first) {
                b = one;
            } else {
                Widen(b, one);
            }
        }
    }
    for (int64_t first = 0; first + kGroupRecords <= recordCount; first += kGroupRecords) {
        if (!summarised(first, kGroupRecords)) continue;
        const BlockBound* blocks = x.blocks + first / kBlockRecords;
        BlockBound& g = x.groups[first / kGroupRecords];
        g = blocks[0];
        for (int32_t k = 1; k < kGroupBlocks; ++k) Widen(g, blocks[k]);
    }

    for (int32_t p = 0; p < kPens; ++p) {
        if (indexed[p]) QueryPen(x, firstBucket[p], n, reach[p]);
    }
    for (int32_t i = 0; i < n; ++i) {
        Chain& c = store.chains[i];
        c.group = WithGroupParent(c.group, static_cast<uint32_t>(x.parent[i]));
    }
    FreeMemory(tables);
    FreeMemory(block);
    return true;
}
