// The nesting index against the literal parent pass, on generated chain sets
// that sit on the tie-breaks of the nesting relation.
//
// CUTMON_NESTING_SEED and CUTMON_NESTING_CASES set the first case's seed and
// the number of cases (case i uses seed + i), to run more than CI does or to
// replay one failing case.
#include "paths/nesting_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/packed_point.h"
#include "common/saturate.h"
#include "paths/chain_bounds.h"
#include "paths/path_store.h"

using enum SegmentKind;

namespace {

constexpr uint64_t kDefaultSeed = 20240611;
constexpr int64_t kDefaultCases = 300;
constexpr int64_t kInt32Min = INT32_MIN;
constexpr int64_t kInt32Max = INT32_MAX;

// One chain of a case: the two corner words of its only segment.
struct TestChain {
    int32_t x0, y0, x1, y1;
    int32_t pen;
};

// Room for `count` one-segment chains, taken the way the store takes it
// (through AllocateMemory), so that releasing the store frees it.
bool Reserve(int32_t count) {
    PathStore& s = state.store;
    while (s.segmentCapacity < count) {
        if (GrowSegments() != 0) return false;
    }
    if (s.chainCapacity < count) {
        auto* chains = static_cast<Chain*>(AllocateMemory(sizeof(Chain) * size_t(count)));
        if (chains == nullptr) return false;
        FreeMemory(s.chains);
        s.chains = chains;
        s.chainCapacity = count;
    }
    return true;
}

// A fresh store holding one chain per entry, each a single Polyline segment
// whose words are the entry's two corners; the box pass makes the box.
bool BuildStore(const std::vector<TestChain>& chains) {
    ResetMonitorState();
    if (InitPathStore(10, 60) != 0) return false;
    if (!Reserve(static_cast<int32_t>(chains.size()))) return false;
    PathStore& s = state.store;
    for (const TestChain& t : chains) {
        if (s.room < 2) {
            auto* block =
                static_cast<PackedPoint*>(AllocateMemory(sizeof(PackedPoint) * kBlockWords));
            if (block == nullptr || s.blockCount == kMaxBlocks) return false;
            s.blocks[s.blockCount++] = block;
            s.cursor = block;
            s.room = kBlockWords;
        }
        int32_t index = ++s.segmentCount;
        Segment& seg = SegmentAt(index);
        seg = Segment{};
        seg.data = s.cursor;
        s.cursor[0] = PackPoint(t.x0, t.y0);
        s.cursor[1] = PackPoint(t.x1, t.y1);
        s.cursor += 2;
        s.room -= 2;
        seg.next = seg.prev = index;
        seg.shape = WithMoreWords(MakeShapeWord(static_cast<uint32_t>(t.pen), Polyline), 2);
        Chain& c = s.chains[s.chainCount++];
        c = Chain{};
        c.first = c.last = index;
        c.start = seg.data[0];
        c.end = seg.data[1];
        c.group = MakeGroupWord(static_cast<uint32_t>(t.pen), 0);
    }
    return true;
}

std::vector<int32_t> Parents() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < state.store.chainCount; ++i) {
        out.push_back(ChainParent(state.store.chains[i]));
    }
    return out;
}

struct Outcome {
    bool built = false;
    bool indexed = false;  // the index got its memory
    bool boxesAsDrawn = true;
    std::vector<int32_t> byIndex, byScan;
};

Outcome RunBoth(const std::vector<TestChain>& chains) {
    Outcome o;
    o.built = BuildStore(chains);
    if (!o.built) return o;
    ComputeChainBounds();
    for (size_t i = 0; i < chains.size(); ++i) {
        const Chain& c = state.store.chains[i];
        const TestChain& t = chains[i];
        o.boxesAsDrawn = o.boxesAsDrawn && PointX(c.start) == std::min(t.x0, t.x1) &&
                         PointY(c.start) == std::min(t.y0, t.y1) &&
                         PointX(c.end) == std::max(t.x0, t.x1) &&
                         PointY(c.end) == std::max(t.y0, t.y1);
    }
    o.indexed = FindParentsByIndex();
    o.byIndex = Parents();
    FindParentsByScan();
    o.byScan = Parents();
    ResetMonitorState();
    return o;
}

bool Fails(const Outcome& o) {
    return !o.built || !o.indexed || !o.boxesAsDrawn || o.byIndex != o.byScan;
}

// Drops chains, in halves, then quarters, down to single chains, as long as
// the case keeps failing.
std::vector<TestChain> Reduce(std::vector<TestChain> chains) {
    for (size_t chunk = std::max<size_t>(chains.size() / 2, 1); chunk >= 1; chunk /= 2) {
        bool dropped = true;
        while (dropped) {
            dropped = false;
            for (size_t at = 0; at < chains.size() && chains.size() > 1;) {
                std::vector<TestChain> smaller(chains.begin(), chains.begin() + long(at));
                size_t skip = std::min(chains.size(), at + chunk);
                smaller.insert(smaller.end(), chains.begin() + long(skip), chains.end());
                if (!smaller.empty() && Fails(RunBoth(smaller))) {
                    chains = std::move(smaller);
                    dropped = true;
                } else {
                    at += chunk;
                }
            }
        }
        if (chunk == 1) break;
    }
    return chains;
}

std::string Describe(const std::vector<TestChain>& chains) {
    Outcome o = RunBoth(chains);
    std::ostringstream os;
    os << chains.size() << " chains {x0, y0, x1, y1, pen}:\n";
    for (size_t i = 0; i < chains.size(); ++i) {
        const TestChain& t = chains[i];
        os << "  " << i << ": {" << t.x0 << ", " << t.y0 << ", " << t.x1 << ", " << t.y1 << ", "
           << t.pen << "}";
        if (o.byIndex.size() == chains.size() && o.byScan.size() == chains.size()) {
            os << "  parent by index " << o.byIndex[i] << ", by scan " << o.byScan[i];
        }
        os << "\n";
    }
    if (!o.built) os << "  (the store could not be built)\n";
    if (!o.indexed) os << "  (the index did not get its memory)\n";
    if (!o.boxesAsDrawn) os << "  (the box pass changed a box)\n";
    return os.str();
}

// A box as the case makers below make it, in 64 bits so that they can push
// sides past the int32 range.
struct MadeBox {
    int64_t x0, y0, x1, y1;
    int32_t pen;
};

// The chains of boxes given by two opposite corners in any order: each gets
// the box its corners span, saturated to int32.
std::vector<TestChain> ChainsOfCorners(const std::vector<MadeBox>& boxes) {
    std::vector<TestChain> out;
    for (const MadeBox& b : boxes) {
        out.push_back({SaturateToInt32(std::min(b.x0, b.x1)), SaturateToInt32(std::min(b.y0, b.y1)),
                       SaturateToInt32(std::max(b.x0, b.x1)), SaturateToInt32(std::max(b.y0, b.y1)),
                       b.pen});
    }
    return out;
}

// The case makers' draws from one seeded generator.
struct CaseDice {
    explicit CaseDice(uint64_t seed) : rng_(seed) {}
    int64_t Below(int64_t n) { return int64_t(rng_() % uint64_t(n)); }
    int64_t Between(int64_t lo, int64_t hi) { return lo + Below(hi - lo + 1); }
    // One of `ties`, of either sign.
    template <size_t N>
    int64_t SignedTie(const int64_t (&ties)[N]) {
        int64_t v = ties[Below(int64_t(N))];
        return Below(2) ? v : -v;
    }
    std::mt19937_64 rng_;
};

// Random chain sets built from the values where the relation turns: sides
// moved by 29, 30 or 31 (and twice that), size gains of exactly 29, 30 or 31,
// equal boxes, enclosers that overlap without nesting, deep runs of nested
// boxes, several pens, and boxes at and across the ends of the int32 range.
class CaseMaker : CaseDice {
  public:
    explicit CaseMaker(uint64_t seed) : CaseDice(seed) {}

    std::vector<TestChain> Make() {
        int64_t sizeClass = Below(10);
        int64_t count = sizeClass < 6   ? 1 + Below(40)
                        : sizeClass < 9 ? 41 + Below(260)
                                        : 301 + Below(1200);
        ChoosePlace();
        int64_t pens = std::vector<int64_t>{1, 1, 2, 3, 256}[size_t(Below(5))];
        std::vector<Box> boxes;
        while (int64_t(boxes.size()) < count) Grow(boxes, count, pens);
        Arrange(boxes);
        std::vector<TestChain> out;
        for (const Box& b : boxes) {
            out.push_back({SaturateToInt32(b.x0), SaturateToInt32(b.y0), SaturateToInt32(b.x1),
                           SaturateToInt32(b.y1), b.pen});
        }
        return out;
    }

  private:
    using Box = MadeBox;

    int64_t Tie() {
        static constexpr int64_t kTies[] = {0, 1, 29, 30, 31, 59, 60, 61};
        return SignedTie(kTies);
    }

    // Where the case lies, and how far it spreads.
    void ChoosePlace() {
        switch (Below(6)) {
            case 0:
                origin_ = 0;
                span_ = 2000;
                break;
            case 1:
                origin_ = Between(-1000000, 1000000);
                span_ = 100000;
                break;
            case 2:
                origin_ = kInt32Min - 500;  // part of it clamps onto the lowest value
                span_ = 3000;
                break;
            case 3:
                origin_ = kInt32Max - 2500;
                span_ = 3000;
                break;
            case 4:
                origin_ = kInt32Min;  // boxes across the whole range
                span_ = kInt32Max - kInt32Min;
                break;
            default:
                origin_ = -Between(0, 500);
                span_ = 400;
                break;
        }
    }

    int32_t PenLike(int32_t pen, int64_t pens) {
        if (pens == 1) return 0;
        if (Below(5) != 0) return pen;
        return int32_t(Below(pens));
    }

    void Grow(std::vector<Box>& boxes, int64_t count, int64_t pens) {
        int64_t kind = Below(100);
        if (boxes.empty() || kind < 15) {
            int64_t x = origin_ + Below(span_ + 1);
            int64_t y = origin_ + Below(span_ + 1);
            boxes.push_back(
                {x, y, x + Below(span_ / 3 + 1), y + Below(span_ / 3 + 1), int32_t(Below(pens))});
            return;
        }
        Box p = boxes[size_t(Below(int64_t(boxes.size())))];
        int32_t pen = PenLike(p.pen, pens);
        if (kind < 45) {
            // Sides moved by tie values; half the time the size gain is made
            // exactly one of the values where Encloses and Replaces turn.
            int64_t d[4] = {Tie(), Tie(), Tie(), Tie()};
            if (Below(2)) {
                int64_t gain = std::vector<int64_t>{29, 30, 31, -29, -30, -31, 0}[size_t(Below(7))];
                d[3] = gain - d[0] - d[1] - d[2];
            }
            boxes.push_back({p.x0 - d[0], p.y0 - d[1], p.x1 + d[2], p.y1 + d[3], pen});
        } else if (kind < 55) {
            boxes.push_back({p.x0, p.y0, p.x1, p.y1, pen});
        } else if (kind < 75) {
            // A deep run: each box grows the last by the step on every side,
            // or on one side only (then the gain is the step itself).
            int64_t step = std::vector<int64_t>{15, 29, 30, 31, 45, 100}[size_t(Below(6))];
            bool oneSide = Below(2) != 0;
            int64_t length = std::min<int64_t>(count - int64_t(boxes.size()), Between(2, 300));
            for (int64_t k = 0; k < length; ++k) {
                if (oneSide) {
                    p.x1 += step;
                } else {
                    p.x0 -= step;
                    p.y0 -= step;
                    p.x1 += step;
                    p.y1 += step;
                }
                boxes.push_back(p);
            }
        } else if (kind < 90) {
            // Two enclosers of p that overlap without nesting: one much
            // wider, one much taller.
            int64_t wide = Between(31, span_ / 4 + 31);
            int64_t tall = Between(31, span_ / 4 + 31);
            boxes.push_back({p.x0 - wide, p.y0 + Tie(), p.x1 + wide, p.y1 + Tie(), pen});
            boxes.push_back({p.x0 + Tie(), p.y0 - tall, p.x1 + Tie(), p.y1 + tall, pen});
        } else {
            int64_t grow = span_ / 10 + 1;
            boxes.push_back({p.x0 - Below(grow), p.y0 - Below(grow), p.x1 + Below(grow),
                             p.y1 + Below(grow), pen});
        }
    }

    // The array order decides the fold: drawn order, shuffled, or by size
    // either way.
    void Arrange(std::vector<Box>& boxes) {
        auto size = [](const Box& b) { return (b.x1 - b.x0) + (b.y1 - b.y0); };
        switch (Below(5)) {
            case 0:
                break;
            case 1:
                std::stable_sort(boxes.begin(), boxes.end(),
                                 [&](const Box& a, const Box& b) { return size(a) < size(b); });
                break;
            case 2:
                std::stable_sort(boxes.begin(), boxes.end(),
                                 [&](const Box& a, const Box& b) { return size(a) > size(b); });
                break;
            default:
                std::shuffle(boxes.begin(), boxes.end(), rng_);
                break;
        }
    }
    int64_t origin_ = 0;
    int64_t span_ = 2000;
};

// Chain sets on the edges of the grid the index files chains in, which the
// cases above reach only by chance: sides just below, at and above the spans
// where a chain moves up a level (a side of 2^k - 61) or into a thinner
// aspect class (16 times thinner), corners on the cell lines of every level
// and off them by up to the slack, boxes at the int32 ends and across the
// whole range, and strips, each also grown or moved by the values where the
// relation turns.
class CellEdgeMaker : CaseDice {
  public:
    explicit CellEdgeMaker(uint64_t seed) : CaseDice(seed) {}

    std::vector<TestChain> Make() {
        int64_t count = 2 + Below(80);
        // Cells of side 2^shift, counted from -2^31 - 30 (where the lowest
        // expanded box begins): their lines lie at -30 + m * 2^shift for
        // sides up to 2^31.
        shift_ = Between(6, 33);
        switch (Below(4)) {
            case 0:
                base_ = -kNestSlack;
                break;
            case 1:
                base_ = kInt32Min - kNestSlack;
                break;
            case 2:
                base_ = kInt32Max - (int64_t{1} << std::min<int64_t>(shift_, 32));
                break;
            default:
                base_ = -kNestSlack +
                        Between(-1000, 1000) * (int64_t{1} << std::min<int64_t>(shift_, 20));
                break;
        }
        int64_t pens = Below(3) == 0 ? 2 : 1;
        std::vector<Box> boxes;
        while (int64_t(boxes.size()) < count) {
            if (boxes.empty() || Below(3) == 0) {
                boxes.push_back(Fresh(pens));
            } else {
                boxes.push_back(Moved(boxes[size_t(Below(int64_t(boxes.size())))]));
            }
        }
        std::shuffle(boxes.begin(), boxes.end(), rng_);
        return ChainsOfCorners(boxes);
    }

  private:
    using Box = MadeBox;

    int64_t Tie() {
        static constexpr int64_t kTies[] = {0, 1, 29, 30, 31, 59, 60, 61};
        return SignedTie(kTies);
    }

    // A side near a span where the level or the aspect class changes.
    int64_t Side(int64_t shift) {
        int64_t side = (int64_t{1} << shift) - 2 * kNestSlack - 1 + Between(-1, 1);
        return std::clamp<int64_t>(side, 0, kInt32Max - kInt32Min);
    }

    // A coordinate on a cell line of a level near this case's, or off it by
    // up to the slack.
    int64_t Place(int64_t shift) {
        static constexpr int64_t kOffsets[] = {-31, -30, -29, -1, 0, 1, 29, 30, 31};
        return base_ + Between(0, 3) * (int64_t{1} << shift) + kOffsets[Below(9)];
    }

    Box Fresh(int64_t pens) {
        int64_t shift = std::clamp<int64_t>(shift_ + Between(-1, 1), 6, 33);
        int64_t length = Side(shift);
        int64_t across;
        switch (Below(4)) {
            case 0:  // square
                across = length + Tie();
                break;
            case 1:  // a strip
                across = Below(3);
                break;
            default:  // at the border of a thinner aspect class
                across = Side(std::max<int64_t>(6, shift - 4 * Between(1, 6)));
                break;
        }
        across = std::clamp<int64_t>(across, 0, kInt32Max - kInt32Min);
        bool wide = Below(2) != 0;
        int64_t w = wide ? length : across;
        int64_t h = wide ? across : length;
        // The lower-left corner on or near a line, so that the expanded box
        // (30 further out) begins on it or the box's own corner does.
        int64_t x = Place(shift) + (Below(2) ? kNestSlack : 0);
        int64_t y = Place(shift) + (Below(2) ? kNestSlack : 0);
        return {x, y, x + w, y + h, int32_t(Below(pens))};
    }

    // Grown, shrunk or moved by the values where the relation turns, so that
    // the new box and the old one enclose each other, or only just not.
    Box Moved(Box p) {
        int64_t d[4] = {Tie(), Tie(), Tie(), Tie()};
        if (Below(2)) {
            int64_t gain = std::vector<int64_t>{29, 30, 31, -29, -30, -31}[size_t(Below(6))];
            d[3] = gain - d[0] - d[1] - d[2];
        }
        return {p.x0 - d[0], p.y0 - d[1], p.x1 + d[2], p.y1 + d[3], p.pen};
    }
    int64_t shift_ = 6;
    int64_t base_ = 0;
};

// Deep nests, where the index takes the parent without the fold when one
// encloser beats all others: runs of boxes each grown from the last by 29,
// 30, 31 or more on each side (so that consecutive ones nest by exactly the
// slack, or just inside or outside it), into which come boxes that break
// the proof: near-equal copies (sides moved by 0, 1, 29, 30 or 31), boxes
// that overlap a level of the nest without nesting in it, and boxes that
// poke out of the next level by the slack or one unit past it. Several nests
// share a sheet and a pen, and the array order is the drawing order, its
// reverse, or shuffled.
class DeepNestMaker : CaseDice {
  public:
    explicit DeepNestMaker(uint64_t seed) : CaseDice(seed) {}

    std::vector<TestChain> Make() {
        std::vector<Box> boxes;
        int64_t nests = 1 + Below(3);
        int64_t breakers = std::vector<int64_t>{0, 0, 1, 3, 20}[size_t(Below(5))];
        for (int64_t n = 0; n < nests; ++n) {
            int64_t depth = 40 + Below(700);
            int64_t cx = Below(3) * 5000 + Below(64);
            int64_t cy = Below(2) * 5000 + Below(64);
            Box b = {cx, cy, cx + Below(40), cy + Below(40), 0};
            std::vector<Box> nest;
            bool evenSteps = Below(2) != 0;
            int64_t step = std::vector<int64_t>{29, 30, 31, 45}[size_t(Below(4))];
            for (int64_t k = 0; k < depth; ++k) {
                nest.push_back(b);
                int64_t d[4];
                for (int64_t& v : d)
                    v = evenSteps ? step
                                  : std::vector<int64_t>{0, 29, 30, 31, 32, 60}[size_t(Below(6))];
                b = {b.x0 - d[0], b.y0 - d[1], b.x1 + d[2], b.y1 + d[3], 0};
            }
            for (int64_t k = 0; k < breakers; ++k) {
                Box p = nest[size_t(Below(int64_t(nest.size())))];
                switch (Below(3)) {
                    case 0:
                        nest.push_back({p.x0 - Tie(), p.y0 - Tie(), p.x1 + Tie(), p.y1 + Tie(), 0});
                        break;
                    case 1: {
                        // Wider and lower than p, by more than the slack.
                        int64_t wide = Between(31, 400);
                        int64_t low = Between(31, 400);
                        nest.push_back({p.x0 - wide, p.y0 + low, p.x1 + wide, p.y1 - low, 0});
                        break;
                    }
                    default: {
                        int64_t poke = 30 + Below(2);
                        nest.push_back({p.x0 - 31, p.y0 - 31, p.x1 + poke, p.y1 - 31, 0});
                        break;
                    }
                }
            }
            switch (Below(3)) {
                case 0:
                    std::reverse(nest.begin(), nest.end());
                    break;
                case 1:
                    std::shuffle(nest.begin(), nest.end(), rng_);
                    break;
                default:
                    break;
            }
            boxes.insert(boxes.end(), nest.begin(), nest.end());
        }
        if (Below(2)) std::shuffle(boxes.begin(), boxes.end(), rng_);
        return ChainsOfCorners(boxes);
    }

  private:
    using Box = MadeBox;

    int64_t Tie() {
        static constexpr int64_t kTies[] = {0, 1, 29, 30, 31};
        return SignedTie(kTies);
    }
};

uint64_t EnvNumber(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::strtoull(text, nullptr, 0);
}

class NestingIndex : public ::testing::Test {
  protected:
    void SetUp() override { ResetMonitorState(); }
    void TearDown() override {
        FailIndexAllocations(false);
        ClearAllocationFailure();
        ResetMonitorState();
    }
};

TEST_F(NestingIndex, MatchesTheScanOnGeneratedCases) {
    uint64_t seed = EnvNumber("CUTMON_NESTING_SEED", kDefaultSeed);
    uint64_t cases = EnvNumber("CUTMON_NESTING_CASES", kDefaultCases);
    for (uint64_t i = 0; i < cases; ++i) {
        std::vector<TestChain> chains = CaseMaker(seed + i).Make();
        if (!Fails(RunBoth(chains))) continue;
        ADD_FAILURE() << "the index and the scan differ on the case of seed " << seed + i
                      << " (rerun: CUTMON_NESTING_SEED=" << seed + i
                      << " CUTMON_NESTING_CASES=1); reduced to " << Describe(Reduce(chains));
        return;
    }
}

// Deep nests, with and without the boxes that keep the index from taking
// the innermost encloser as the parent without the fold.
TEST_F(NestingIndex, MatchesTheScanInDeepNests) {
    uint64_t seed = EnvNumber("CUTMON_NESTING_SEED", kDefaultSeed);
    uint64_t cases = EnvNumber("CUTMON_NESTING_CASES", kDefaultCases) / 3 + 1;
    for (uint64_t i = 0; i < cases; ++i) {
        std::vector<TestChain> chains = DeepNestMaker(seed + i).Make();
        if (!Fails(RunBoth(chains))) continue;
        ADD_FAILURE() << "the index and the scan differ on the deep nest of seed " << seed + i
                      << " (rerun: CUTMON_NESTING_SEED=" << seed + i
                      << " CUTMON_NESTING_CASES=3); reduced to " << Describe(Reduce(chains));
        return;
    }
}

// The edges of the grid: every level, aspect class and cell line, and the
// int32 ends, with enclosers that turn on the slack across them.
TEST_F(NestingIndex, MatchesTheScanOnTheEdgesOfItsCells) {
    uint64_t seed = EnvNumber("CUTMON_NESTING_SEED", kDefaultSeed);
    uint64_t cases = EnvNumber("CUTMON_NESTING_CASES", kDefaultCases);
    int64_t nested = 0;
    for (uint64_t i = 0; i < cases; ++i) {
        std::vector<TestChain> chains = CellEdgeMaker(seed + i).Make();
        Outcome o = RunBoth(chains);
        if (Fails(o)) {
            ADD_FAILURE() << "the index and the scan differ on the cell-edge case of seed "
                          << seed + i << " (rerun: CUTMON_NESTING_SEED=" << seed + i
                          << " CUTMON_NESTING_CASES=1); reduced to " << Describe(Reduce(chains));
            return;
        }
        for (int32_t parent : o.byScan) nested += parent != 0;
    }
    // The cases are meant to nest across the cell lines, not beside them.
    if (cases >= 100) {
        EXPECT_GT(nested, int64_t(cases));
    }
}

// Cells holding more than 64 chains are put in order within themselves, and
// their chains are taken, passed over or tested a block of 8 or 64 at a
// time. Two stacks of squares, 31 apart, fill the cells of three levels: one
// on a common lower-left corner drawn from the inside out, one on a common
// upper-right corner drawn from the outside in, so that each square's parent
// is its neighbour in the stack. Beside them a pile of small boxes crowds a
// few cells with boxes that overlap every which way.
TEST_F(NestingIndex, MatchesTheScanInCrowdedCells) {
    std::vector<TestChain> chains;
    for (int32_t k = 0; k < 300; ++k) chains.push_back({0, 0, 2000 + 31 * k, 2000 + 31 * k, 0});
    for (int32_t k = 299; k >= 0; --k) {
        chains.push_back({-2000 - 31 * k, -2000 - 31 * k, 0, 0, 0});
    }
    std::mt19937_64 rng(11);
    for (int32_t k = 0; k < 300; ++k) {
        int32_t x = -3000 + int32_t(rng() % 400);
        int32_t y = 3000 + int32_t(rng() % 400);
        chains.push_back({x, y, x + 50 + int32_t(rng() % 100), y + 50 + int32_t(rng() % 100), 0});
    }
    Outcome o = RunBoth(chains);
    ASSERT_TRUE(o.built && o.indexed && o.boxesAsDrawn);
    int32_t stacked = 0;
    for (int32_t k = 0; k < 299; ++k) {
        stacked += o.byScan[size_t(k)] == k + 2;                  // the next one, 1-based
        stacked += o.byScan[size_t(300 + k + 1)] == 300 + k + 1;  // the one before
    }
    EXPECT_EQ(stacked, 2 * 299);
    if (o.byIndex != o.byScan) {
        ADD_FAILURE() << "the index and the scan differ; reduced to " << Describe(Reduce(chains));
    }
}

// Once a chain has many enclosers they go to a bitmap over positions, and a
// block of 8 enclosers drawn one after another sets its 8 bits at once, in
// one word or across two. Here A has two sets of enclosers. 40 wide boxes,
// of a smaller level than the others and drawn last, are found first and
// put the bitmap in use. 41 squares, drawn before them in one cell of the
// next level, are then taken a block at a time; the fold keeps the one at
// `best` (each square up to it lies within the one before and replaces it,
// the later ones are more than 30 larger, and the wide boxes stick out of
// it), so a bit lost anywhere in a block changes A's parent. Chains of
// another pen before them move the blocks to every place in a bitmap word.
TEST_F(NestingIndex, MatchesTheScanWhenBlocksOfEnclosersCrossBitmapWords) {
    for (int32_t lead = 0; lead < 64; ++lead) {
        for (int32_t best = 0; best <= 40; best += 3) {
            SCOPED_TRACE(testing::Message() << lead << " chains before, best " << best);
            std::vector<TestChain> chains;
            for (int32_t i = 0; i < lead; ++i) {
                chains.push_back({5000 + 100 * i, 0, 5050 + 100 * i, 50, 1});
            }
            chains.push_back({0, 0, 100, 100, 0});  // A
            for (int32_t i = 0; i <= 40; ++i) {
                int32_t k = std::min(i, best);
                int32_t grow = i > best ? 20 : 0;
                chains.push_back({-700 + 2 * k - grow, -700 + 2 * k - grow, 800 - 2 * k + grow,
                                  800 - 2 * k + grow, 0});
            }
            for (int32_t i = 0; i < 40; ++i) chains.push_back({-60, -60, 900, 160, 0});
            Outcome o = RunBoth(chains);
            ASSERT_TRUE(o.built && o.indexed && o.boxesAsDrawn);
            ASSERT_EQ(o.byScan[size_t(lead)], lead + 2 + best);
            if (o.byIndex != o.byScan) {
                ADD_FAILURE() << "the index and the scan differ; reduced to "
                              << Describe(Reduce(chains));
                return;
            }
        }
    }
}

// On a large page the bitmap over positions is read through its summary (a
// bit per word that holds an encloser), and fewer than 32 enclosers are
// sorted instead: a stack of boxes growing by 15 on one side, spread through
// a page of other-pen figures, so that the inner boxes have 32 to 38
// enclosers in words far apart and the outer ones fewer. A box encloses those
// two or more steps inside it, and a later encloser replaces the best even
// when it is up to two steps larger.
TEST_F(NestingIndex, MatchesTheScanWhenManyEnclosersAreSortedOnALargePage) {
    std::vector<TestChain> chains;
    for (int32_t i = 0; i < 20000; ++i) {
        int32_t x = (i % 200) * 100;
        int32_t y = (i / 200) * 100;
        chains.push_back({x, y, x + 50, y + 50, 1});
    }
    std::mt19937_64 rng(7);
    for (int32_t k = 0; k < 40; ++k) {
        chains[size_t(k * 500 + int32_t(rng() % 500))] = {0, 0, 100 + 15 * k, 100, 0};
    }
    Outcome o = RunBoth(chains);
    ASSERT_TRUE(o.built && o.indexed && o.boxesAsDrawn);
    int32_t nested = 0;
    for (size_t i = 0; i < chains.size(); ++i) {
        if (chains[i].pen == 0 && o.byScan[i] != 0) ++nested;
    }
    EXPECT_EQ(nested, 38);
    if (o.byIndex != o.byScan) {
        ADD_FAILURE() << "the index and the scan differ; reduced to " << Describe(Reduce(chains));
    }
}

// Where a pen's small chains can enclose nothing, a grid of at most 16 cells
// per chain turns the lookup away, by the cell of a chain's lower-left corner
// and the largest size there rounded up to steps. It is marked once 1024
// chains have been looked up, most of them finding nothing: here the specks
// strewn over the sheet, each of a few units, that come first. On a wide
// sheet its cells are up to a million units a side and its steps (set by
// the largest small box, here up to an eighth of the sheet) hundreds: pairs
// whose encloser is grown from the chain by -31 to 1 on three sides and
// exactly 29, 30 or 31 in all, or by a gain just off a power of two, at
// every scale from a few thousand units to the int32 range.
TEST_F(NestingIndex, MatchesTheScanThroughACoarseGate) {
    uint64_t seed = EnvNumber("CUTMON_NESTING_SEED", kDefaultSeed);
    uint64_t cases = EnvNumber("CUTMON_NESTING_CASES", kDefaultCases) / 3 + 1;
    int64_t nested = 0;
    for (uint64_t i = 0; i < cases; ++i) {
        std::mt19937_64 rng(seed + i);
        auto below = [&rng](int64_t n) { return static_cast<int64_t>(rng() % uint64_t(n)); };
        int64_t span = int64_t{1} << (12 + below(19));
        std::vector<MadeBox> boxes;
        int64_t big = 1 + below(span / 8);
        int64_t bx = below(span) - span / 2;
        boxes.push_back({bx, bx, bx + big, bx + big / (1 + below(4)), 0});
        for (int32_t k = 0; k < 1100; ++k) {
            int64_t x = below(2 * span) - span;
            int64_t y = below(2 * span) - span;
            boxes.push_back({x, y, x + below(3), y + below(3), 0});
        }
        constexpr int64_t kSides[] = {-31, -30, -29, 0, 1};
        int64_t pairs = 1 + below(20);
        for (int64_t k = 0; k < pairs; ++k) {
            int64_t x = below(2 * span) - span;
            int64_t y = below(2 * span) - span;
            int64_t w = below(int64_t{1} << below(14));
            int64_t h = below(int64_t{1} << below(14));
            int64_t gain = below(4) == 0 ? (int64_t{1} << below(12)) + below(3) - 1 : 29 + below(3);
            int64_t left = kSides[below(5)], down = kSides[below(5)], up = kSides[below(5)];
            int64_t right = gain - left - down - up;
            MadeBox a = {x, y, x + w, y + h, 0};
            MadeBox b = {x - left, y - down, x + w + right, y + h + up, 0};
            if (below(2) == 0) {
                boxes.push_back(a);
                boxes.push_back(b);
            } else {
                boxes.push_back(b);
                boxes.push_back(a);
            }
        }
        std::vector<TestChain> chains = ChainsOfCorners(boxes);
        Outcome o = RunBoth(chains);
        if (Fails(o)) {
            ADD_FAILURE() << "the index and the scan differ on the coarse gate of seed " << seed + i
                          << " (rerun: CUTMON_NESTING_SEED=" << seed + i
                          << " CUTMON_NESTING_CASES=1); reduced to " << Describe(Reduce(chains));
            return;
        }
        for (int32_t parent : o.byScan) nested += parent != 0;
    }
    // The pairs are meant to nest as often as not.
    if (cases >= 30) {
        EXPECT_GT(nested, int64_t(cases));
    }
}

// Without its memory the index changes nothing and ComputeChainBounds gives
// the same boxes and parents through the scan; with it, the index's block is
// freed again.
TEST_F(NestingIndex, WithoutIndexMemoryTheScanGivesTheSameResultAndNothingLeaks) {
    for (uint64_t seed : {kDefaultSeed, kDefaultSeed + 1, kDefaultSeed + 2, kDefaultSeed + 3}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::vector<TestChain> chains = CaseMaker(seed).Make();

        ASSERT_TRUE(BuildStore(chains));
        int64_t live = LiveAllocationCount();
        ComputeChainBounds();
        EXPECT_EQ(LiveAllocationCount(), live);
        std::vector<Chain> indexed(state.store.chains, state.store.chains + chains.size());
        int32_t maxPen = state.store.maxPen;

        const struct {
            const char* name;
            bool failIndex;
            int64_t failAfter;
        } failures[] = {{"index allocations fail", true, -1}, {"every allocation fails", false, 0}};
        for (const auto& f : failures) {
            SCOPED_TRACE(f.name);
            ASSERT_TRUE(BuildStore(chains));
            FailIndexAllocations(f.failIndex);
            FailAllocationsAfter(f.failAfter);
            for (int32_t i = 0; i < state.store.chainCount; ++i) {
                Chain& c = state.store.chains[i];
                c.group = WithGroupParent(c.group, kParentMask);
            }
            EXPECT_FALSE(FindParentsByIndex());
            for (int32_t i = 0; i < state.store.chainCount; ++i) {
                EXPECT_EQ(ChainParent(state.store.chains[i]), int32_t(kParentMask));
            }
            live = LiveAllocationCount();
            ComputeChainBounds();
            EXPECT_EQ(LiveAllocationCount(), live);
            FailIndexAllocations(false);
            ClearAllocationFailure();
            EXPECT_EQ(state.store.maxPen, maxPen);
            for (size_t i = 0; i < chains.size(); ++i) {
                const Chain& c = state.store.chains[i];
                EXPECT_EQ(c.start, indexed[i].start) << "chain " << i;
                EXPECT_EQ(c.end, indexed[i].end) << "chain " << i;
                EXPECT_EQ(c.group, indexed[i].group) << "chain " << i;
            }
        }
    }
}

}  // namespace
