// Every fast stage of a page against the literal scan it replaces: the index of
// open chains' ends (attaching and joining), the nesting index (parents), the
// index of entry points (the cutting order) and the hashed attribute tables.
// Each generated job runs twice from a fresh state, once on its indexes and once
// with every index allocation failing, which leaves each stage its literal scan;
// the port's bytes, the flush lengths and, for one-page jobs, the store after
// interpreting and after ordering must be the same.
//
// CI runs a bounded number of generated jobs (of one page or several). Run more
// locally: CUTMON_DIFF_SEED is the first seed, CUTMON_DIFF_PAGES the number of
// jobs (above the CI number it also runs the array-filling page in every
// SortMode), CUTMON_DIFF_STATS=1 prints what the generated pages held:
//   CUTMON_DIFF_SEED=1000 CUTMON_DIFF_PAGES=5000 build/diff/tests/paths/differential_tests
// A difference is reported with its seed, its settings and the job shrunk to the
// commands it needs.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/parallel.h"
#include "emit/path_emission.h"
#include "paths/chain_joining.h"
#include "paths/ordering.h"
#include "paths/path_store.h"
#include "tests/paths/page_generator.h"
#include "tests/paths/store_image.h"
#include "tests/support/recording.h"
#include "tests/support/translate_page.h"
#include "translate/interpreter.h"
#include "translate/page_cycle.h"
#include "translate/translation_state.h"

using enum SegmentKind;

namespace {

// Jobs of the main test in CI (CUTMON_DIFF_PAGES sets another number).
constexpr uint32_t kCiJobs = 200;

// SamePoint 0 to 50 (tolerances 1 to 501 on a grid of 100), then one that puts
// every end within reach of every other.
constexpr int32_t kSamePoints[] = {0, 1, 2, 5, 20, 50, 100000000};
constexpr int32_t kSameBlocks[] = {0, 1, 6, 20, 100000000};

uint32_t EnvNumber(const char* name, uint32_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == 0) return fallback;
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

struct RunSettings {
    int32_t sortMode = 1;
    int32_t samePoint = 1;
    int32_t sameBlock = 6;
};

std::string Describe(const RunSettings& s) {
    return "SortMode " + std::to_string(s.sortMode) + ", SamePoint " + std::to_string(s.samePoint) +
           ", SameBlock " + std::to_string(s.sameBlock);
}

PageSettings ForPage(const RunSettings& s) {
    PageSettings p;
    p.sortMode = s.sortMode;
    p.samePoint = s.samePoint;
    p.sameBlock = s.sameBlock;
    return p;
}

// ---- Runs --------------------------------------------------------------------

// The fast runs split every stage that can split into this many parts, small
// as the pages are, so that the split paths are held to the literal scans too
// (pages of every other test are small enough to run in one part).
constexpr int32_t kSplitParts = 3;

struct BytesRun {
    TranslatedPage page;
    int64_t heldAfter = 0;  // allocations still held when the job has ended
    int64_t leaked = 0;     // allocations still held after the state is reset
};

BytesRun RunForBytes(const std::string& text, const RunSettings& s, bool literal) {
    ResetMonitorState();
    ClearAllocationFailure();
    const int64_t baseline = LiveAllocationCount();
    FailIndexAllocations(literal);
    ForcePartsForTests(literal ? 0 : kSplitParts);
    BytesRun run;
    run.page = TranslatePage(text, ForPage(s));
    run.heldAfter = LiveAllocationCount() - baseline;
    ForcePartsForTests(0);
    FailIndexAllocations(false);
    ResetMonitorState();
    run.leaked = LiveAllocationCount() - baseline;
    return run;
}

struct StoreRun {
    bool onePage = true;  // false: the job has a page end, and no images are taken
    StoreImage interpreted;
    StoreImage ordered;
};

// The page cycle of TranslatePage up to ordering, with images of the store taken
// after the interpreter and after OrderChains.
StoreRun RunForStore(const std::string& text, const RunSettings& s, bool literal) {
    ResetMonitorState();
    ResetRecordedFlushes();
    ClearAllocationFailure();
    FailIndexAllocations(literal);
    ForcePartsForTests(literal ? 0 : kSplitParts);
    StoreRun run;
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    if (InitTranslation(s.samePoint, s.sameBlock, true) == 0) {
        InterpretResult r = InterpretCommands(data, static_cast<int32_t>(text.size()));
        if (r != PageEnd) r = InterpretFinalData();
        run.onePage = r != PageEnd;
        if (run.onePage) {
            // Joining may leave chains stored the other way round until
            // ordering settles them; the links are compared as they read.
            SettleChains();
            run.interpreted = InterpretedImage();
            const OrderedChains ordered = OrderChains(s.sortMode);
            run.ordered = OrderedImage(ordered.count);
        }
        ReleaseTranslation();
    }
    ForcePartsForTests(0);
    FailIndexAllocations(false);
    ResetMonitorState();
    return run;
}

std::string BytesDifference(const TranslatedPage& a, const TranslatedPage& b,
                            const char* aName = "on the indexes",
                            const char* bName = "on the literal scans") {
    if (a.bytes != b.bytes) {
        size_t at = 0;
        while (at < a.bytes.size() && at < b.bytes.size() && a.bytes[at] == b.bytes[at]) ++at;
        const size_t from = at < 40 ? 0 : at - 40;
        return "the port's bytes differ at byte " + std::to_string(at) + " of " +
               std::to_string(a.bytes.size()) + "/" + std::to_string(b.bytes.size()) + ":\n  " +
               aName + ": ..." + a.bytes.substr(from, 100) + "\n  " + bName + ": ..." +
               b.bytes.substr(from, 100);
    }
    if (a.flushLengths != b.flushLengths) return "the flush lengths differ";
    if (a.emitResults != b.emitResults) return "EmitPage's results differ";
    return "";
}

// The first difference between the job on its indexes and on its literal scans,
// or "" when there is none.
std::string Difference(const std::string& text, const RunSettings& s) {
    const BytesRun indexed = RunForBytes(text, s, false);
    const BytesRun literal = RunForBytes(text, s, true);
    std::string d = BytesDifference(indexed.page, literal.page);
    if (!d.empty()) return d;
    if (indexed.heldAfter != literal.heldAfter) {
        return "the job ends holding " + std::to_string(indexed.heldAfter) +
               " allocations on the indexes, " + std::to_string(literal.heldAfter) +
               " on the literal scans";
    }
    if (indexed.leaked != 0 || literal.leaked != 0) {
        return "allocations leaked: " + std::to_string(indexed.leaked) + " on the indexes, " +
               std::to_string(literal.leaked) + " on the literal scans";
    }
    const StoreRun a = RunForStore(text, s, false);
    if (!a.onePage) return "";
    const StoreRun b = RunForStore(text, s, true);
    d = ImageDifference(a.interpreted, b.interpreted);
    if (!d.empty()) return "after interpreting, " + d;
    d = ImageDifference(a.ordered, b.ordered);
    if (!d.empty()) return "after OrderChains, " + d;
    return "";
}

// ---- Shrinking -------------------------------------------------------------

// Drops commands, in runs of halving length down to one, for as long as the
// difference stays.
std::vector<std::string> Shrink(std::vector<std::string> commands, const RunSettings& s) {
    for (size_t run = commands.size() / 2; run >= 1; run /= 2) {
        bool dropped = true;
        while (dropped) {
            dropped = false;
            for (size_t at = 0; at + run <= commands.size();) {
                std::vector<std::string> fewer = commands;
                fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(at),
                            fewer.begin() + static_cast<std::ptrdiff_t>(at + run));
                if (!Difference(JobText(fewer), s).empty()) {
                    commands = std::move(fewer);
                    dropped = true;
                } else {
                    at += run;
                }
            }
        }
        if (run == 1) break;
    }
    return commands;
}

std::string Report(const std::string& origin, const std::vector<std::string>& commands,
                   const RunSettings& s, const std::string& difference) {
    const std::vector<std::string> minimal = Shrink(commands, s);
    std::string text;
    for (const std::string& c : minimal) {
        text += c;
        if (!text.empty() && text.back() != '\n') text += '\n';
    }
    return origin + ", " + Describe(s) + ": " + difference + "\nminimal page (" +
           std::to_string(minimal.size()) + " of " + std::to_string(commands.size()) +
           " commands), which gives: " + Difference(JobText(minimal), s) + "\n---8<---\n" + text +
           "---8<---";
}

// ---- Generated jobs ----------------------------------------------------------

// Mostly small pages, where ties are dense and runs are quick; every tenth job a
// page of many figures with large window and line-type pools, every seventh
// several pages, and some with figures near the ends of the coordinate range.
JobPlan PlanFor(uint32_t seed) {
    std::mt19937 rng(seed * 2654435761u + 1);
    JobPlan plan;
    plan.figures = 3 + static_cast<int32_t>(rng() % 16);
    plan.windowPool = 1 + static_cast<int32_t>(rng() % 6);
    plan.lineTypePool = 1 + static_cast<int32_t>(rng() % 6);
    if (seed % 10 == 0) {
        plan.figures = 40 + static_cast<int32_t>(rng() % 40);
        plan.windowPool = 20 + static_cast<int32_t>(rng() % 200);
        plan.lineTypePool = 10 + static_cast<int32_t>(rng() % 100);
    }
    if (seed % 7 == 3) plan.pages = 2 + static_cast<int32_t>(rng() % 2);
    plan.farOut = seed % 5 == 1;
    return plan;
}

// Every SortMode with three of the SamePoints, taken in turn from job to job so
// that consecutive jobs cover every pair; SameBlock varies with both.
std::vector<RunSettings> SettingsFor(uint32_t seed) {
    std::vector<RunSettings> all;
    constexpr uint32_t n = std::size(kSamePoints);
    for (uint32_t k = 0; k < 3; ++k) {
        const int32_t samePoint = kSamePoints[(seed * 3 + k) % n];
        for (int32_t sortMode = 0; sortMode < 8; ++sortMode) {
            const int32_t sameBlock =
                kSameBlocks[(seed + k + static_cast<uint32_t>(sortMode)) % std::size(kSameBlocks)];
            all.push_back({sortMode, samePoint, sameBlock});
        }
    }
    return all;
}

// What the pages held, from the literal runs: printed with CUTMON_DIFF_STATS=1.
struct Coverage {
    int64_t jobs = 0, multiPage = 0, segments = 0, kinds[8] = {}, reversed = 0, chains = 0,
            absorbed = 0, rings = 0, withParent = 0, nested3 = 0, windows = 0, lineTypes = 0,
            pens = 0;
};

int32_t KindSlot(SegmentKind kind) {
    return static_cast<int32_t>(kind) & 7;
}

// One run in creation order (SortMode 0 keeps the parents' positions valid).
void Tally(Coverage& c, const std::string& text, int32_t samePoint) {
    ResetMonitorState();
    ResetRecordedFlushes();
    FailIndexAllocations(true);
    ++c.jobs;
    const auto* data = reinterpret_cast<const uint8_t*>(text.data());
    if (InitTranslation(samePoint, 6, true) == 0) {
        InterpretResult r = InterpretCommands(data, static_cast<int32_t>(text.size()));
        if (r != PageEnd) r = InterpretFinalData();
        if (r == PageEnd) {
            ++c.multiPage;
        } else {
            const PathStore& st = state.store;
            c.windows += state.interp.windowCount - 1;
            c.lineTypes += state.interp.lineTypeCount;
            for (int32_t i = 0; i < st.chainCount; ++i) c.absorbed += st.chains[i].first == 0;
            const OrderedChains o = OrderChains(0);
            uint32_t pens = 0;
            for (int32_t i = 0; i < o.count; ++i) {
                const Chain& ch = o.chains[i];
                ++c.chains;
                c.rings += ch.last == 0;
                c.withParent += ChainParent(ch) != 0;
                int32_t depth = 0;
                for (int32_t p = ChainParent(ch); p != 0 && depth < 64;
                     p = ChainParent(o.chains[p - 1])) {
                    ++depth;
                }
                c.nested3 += depth >= 3;
                pens |= 1u << (ChainPen(ch) & 31);
            }
            c.pens += std::popcount(pens);
            for (int32_t i = 1; i <= st.segmentCount; ++i) {
                const Segment& g = SegmentAt(i);
                if (SegmentWordCount(g) == 0) continue;
                ++c.segments;
                ++c.kinds[KindSlot(SegmentKindOf(g))];
                c.reversed += SegmentReversed(g);
            }
        }
        ReleaseTranslation();
    }
    FailIndexAllocations(false);
    ResetMonitorState();
}

void PrintCoverage(const Coverage& c) {
    std::cout << "jobs " << c.jobs << " (" << c.multiPage << " of several pages)\n"
              << "segments " << c.segments << ": Polyline " << c.kinds[KindSlot(Polyline)]
              << ", Circle " << c.kinds[KindSlot(Circle)] << ", arc "
              << c.kinds[KindSlot(ThreePointArc)] << ", Bezier " << c.kinds[KindSlot(Bezier)]
              << ", EllipseArc " << c.kinds[KindSlot(EllipseArc)] << "; reversed " << c.reversed
              << "\nchains after ordering " << c.chains << ": rings " << c.rings
              << ", with a parent " << c.withParent << ", three or more deep " << c.nested3
              << "; absorbed while filling " << c.absorbed << "\nwindows entered " << c.windows
              << ", line types entered " << c.lineTypes << ", pens per page " << c.pens << "\n";
}

class Differential : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        ClearAllocationFailure();
        FailIndexAllocations(false);
    }
    void TearDown() override {
        ClearAllocationFailure();
        FailIndexAllocations(false);
        ResetMonitorState();
    }
};

TEST_F(Differential, GeneratedJobsRunAlikeOnIndexesAndOnLiteralScans) {
    const uint32_t first = EnvNumber("CUTMON_DIFF_SEED", 1);
    const uint32_t jobs = EnvNumber("CUTMON_DIFF_PAGES", kCiJobs);
    const bool stats = EnvNumber("CUTMON_DIFF_STATS", 0) != 0;
    Coverage coverage;
    int reported = 0;
    for (uint32_t seed = first; seed - first < jobs && reported < 3; ++seed) {
        const std::vector<std::string> commands = GenerateJob(seed, PlanFor(seed));
        const std::string text = JobText(commands);
        for (const RunSettings& s : SettingsFor(seed)) {
            const std::string d = Difference(text, s);
            if (d.empty()) continue;
            ADD_FAILURE() << Report("seed " + std::to_string(seed), commands, s, d)
                          << "\nrerun: CUTMON_DIFF_SEED=" << seed << " CUTMON_DIFF_PAGES=1";
            ++reported;
            break;
        }
        if (stats) Tally(coverage, text, 1);
    }
    if (stats) PrintCoverage(coverage);
}

// Pages written by hand, each at one tie-break, under every setting.
TEST_F(Differential, TieBreakPagesRunAlikeOnIndexesAndOnLiteralScans) {
    const char* const kPages[] = {
        // Pieces out of order, their ends exactly 11 apart, then 12 (SamePoint 1).
        "M0,0\nD10,0\nM21.1,0\nD30,0\nM11.1,0\nD20,0\n",
        "M0,0\nD10,0\nM21.2,0\nD30,0\nM11.2,0\nD20,0\n",
        // A square drawn side by side back to front, then out of order.
        "M10,0\nD0,0\nM10,10\nD10,0\nM0,10\nD10,10\nM0,0\nD0,10\n",
        "M0,10\nD10,10\nM0,0\nD0,10\nM10,0\nD0,0\nM10,10\nD10,0\n",
        // One end meeting three chains at the same distance: the earliest wins,
        // and within a chain its start.
        "M10,1.1\nD20,20\nM10,-1.1\nD20,-20\nM30,0\nD11.1,0\nM0,0\nD10,0\n",
        // A ring of a Polyline, an arc, a Bezier and an ellipse arc, all entered at
        // the same cost from the origin; a circle and a square starting at one point.
        "M10,0\nD0,10\nW0,0,10,0,900,1800\nBZ0,-10,0,-10,-5,-5,-10,0,-10\n)0,0,0,10,10,2700,3600,"
        "0\n",
        "W0,0,10,0,0,3600\nM10,0\nD20,0,20,10,10,10,10,0\nW30,10,10,0,0,3600\n",
        // Inner boxes poking out by 30 (enclosed) and 31 (not), and larger by
        // exactly 30 and 29 in width plus height.
        "M0,0\nD100,0,100,100,0,100,0,0\nM-3,10\nD50,10,50,50,-3,50,-3,10\n"
        "M-3.1,60\nD50,60,50,90,-3.1,90,-3.1,60\n",
        "M0,0\nD100,0,100,100,0,100,0,0\nM1.5,0\nD98.5,0,98.5,100,1.5,100,1.5,0\n"
        "M1.5,0\nD98.6,0,98.6,100,1.5,100,1.5,0\n",
        // Three near-equal boxes: the later one that lies within the best replaces it.
        "M0,0\nD50,0,50,50,0,50,0,0\nM-10,-10\nD60,-10,60,60,-10,60,-10,-10\n"
        "M-9,-9\nD59,-9,59,59,-9,59,-9,-9\n",
        // A window change between a segment's start and its close.
        "M0,0\nD10,0\n\\0,0\nZ100,100\nD20,0\nD20,10\nM0,0\nD-10,0\n\\-999.9,-999.9\n"
        "Z9999.9,9999.9\nD-10,10\n",
        // Two pens over the same squares.
        "J1\nM0,0\nD10,0,10,10,0,10,0,0\nJ2\nM0,0\nD10,0,10,10,0,10,0,0\nJ1\nM20,0\nD30,0\n",
        // Line types repeated and new, and a page end with the page-end text.
        "L100,2,5,5,5\nM0,0\nD10,0\nL3\nB25\nD20,0\nL100,2,5,5,5\nD30,0\nTT1\nL100,1,5,5,5\n"
        "D40,0\nTT0\nM0,0\nD10,10\n",
        // Segments closed under another window than their own start chains of
        // their window that were never tested against its ends: two of them end
        // 1 and 0 from an earlier chain's end (distances 0 and 1 rank equal).
        "\\-10,-10\nZ10,10\nM10,0\nD0,0\n\\-20,-20\nZ20,20\nM0,10\nD0,20\n\\-10,-10\nZ10,10\n"
        "M0,-10\nD0.1,0\n\\-20,-20\nZ20,20\nM50,50\nD60,60\n\\-10,-10\nZ10,10\nM0,0\nD-10,0\n"
        "\\-20,-20\nZ20,20\nM-50,-50\nD-60,-60\n",
        // The same by the high corner alone, among arcs and ellipse arcs: a chain
        // grows to meet one before it, which joining never looks at.
        "D40,30\nZ-50,220\nD-30,-80\nM40,0\nD10,-30\n)0,-40,-50,20,40,0,2700,0\nZ9999.9,9999.9\n"
        ")0,-30,-20,30,30,900,1800,0\nZ-50,220\nW-30,-20,30,0,3600,2700\n",
        // Ends 201 and 202 apart, joined by the ordering or not.
        "M0,0\nD100,0\nM120.1,0\nD200,0\nM0,50\nD100,50\nM120.2,50\nD200,50\n",
    };
    for (const char* page : kPages) {
        for (int32_t samePoint : kSamePoints) {
            for (int32_t sortMode = 0; sortMode < 8; ++sortMode) {
                const RunSettings s{sortMode, samePoint, kSameBlocks[sortMode % 5]};
                const std::string d = Difference(page, s);
                if (!d.empty()) {
                    std::vector<std::string> commands{""};
                    for (const char* c = page; *c != 0; ++c) {
                        commands.back() += *c;
                        if (*c == '\n') commands.emplace_back();
                    }
                    if (commands.back().empty()) commands.pop_back();
                    ADD_FAILURE() << Report("a hand-written page", commands, s, d);
                    return;
                }
            }
        }
    }
}

// Pages big enough that the search trees of the cutting order have many
// levels: a frame holding hundreds of figures at random on a grid of 1.6 units
// (a parent tree of hundreds of entries, equal costs everywhere, and, as the
// grid and the frame's corner are multiples of 16 tenths, points exactly on
// the edges of the trees' cells and one tenth outside them), a stack of
// figures on one point (more entries on one point than a few leaves hold), a
// far cluster (codes that differ in their high bits), two pens, under every
// SortMode.
std::string CrowdedSearchPage(uint32_t seed) {
    std::mt19937 rng(seed);
    constexpr int64_t kStep = 16;  // tenths
    const auto point = [](int64_t x, int64_t y) {
        const auto tenths = [](int64_t v) {
            const int64_t a = v < 0 ? -v : v;
            return (v < 0 ? "-" : "") + std::to_string(a / 10) + "." + std::to_string(a % 10);
        };
        return tenths(x) + "," + tenths(y);
    };
    std::string page = "M" + point(-32 * kStep, -32 * kStep) + "\nD" +
                       point(256 * kStep, -32 * kStep) + "," + point(256 * kStep, 256 * kStep) +
                       "," + point(-32 * kStep, 256 * kStep) + "," +
                       point(-32 * kStep, -32 * kStep) + "\n";
    const auto figure = [&](int64_t x, int64_t y, uint32_t kind) {
        if (rng() % 9 == 0) page += rng() % 2 == 0 ? "J1\n" : "J2\n";
        const int64_t size = kStep * (1 + static_cast<int64_t>(rng() % 4));
        switch (kind % 4) {
            case 0:
                page += "M" + point(x, y) + "\nD" + point(x + size, y) + "," +
                        point(x + size, y + size) + "," + point(x, y + size) + "," + point(x, y) +
                        "\n";
                break;
            case 1:
                page += "W" + point(x - size, y) + "," + point(size, 0) + ",0,3600\n";
                break;
            case 2:
                page += "M" + point(x, y) + "\nD" + point(x + size * (rng() % 2), y + size) + "\n";
                break;
            default:
                page += "M" + point(x, y) + "\nD" + point(x + size, y) + "\nW" + point(x, y) + "," +
                        point(size, 0) + ",900,1800\nBZ" + point(x - size, y) + "," +
                        point(x - size, y - size) + "," + point(x, y - size) + "," + point(x, y) +
                        "\n";
                break;
        }
    };
    // Every third page packs its grid full, of figures that nest in nothing.
    const bool packed = seed % 3 == 0;
    const int64_t cells = packed ? 16 : seed % 3 == 1 ? 40 : 200;
    for (int32_t i = 0; i < 400; ++i) {
        const uint32_t kind = rng();
        // One tenth short of the grid, now and then: a point just outside a cell.
        // Every third page puts its figures on three rows, so that costs along
        // a row tie with costs across a cell's edge.
        const int64_t rows = seed % 3 == 2 ? 3 : cells;
        const int64_t x = kStep * static_cast<int64_t>(rng() % cells) - (rng() % 3 == 0 ? 1 : 0);
        const int64_t y = kStep * static_cast<int64_t>(rng() % rows) - (rng() % 3 == 0 ? 1 : 0);
        figure(x, y, packed ? 1 + kind % 2 : kind);
    }
    for (int32_t i = 0; i < 70; ++i) figure(20 * kStep, 20 * kStep, i % 3 == 1 ? 1 : 0);
    for (int32_t i = 0; i < 40; ++i) {
        figure(kStep * (93750 + static_cast<int64_t>(rng() % 8)),
               -kStep * (93750 + static_cast<int64_t>(rng() % 8)), rng());
    }
    return page;
}

TEST_F(Differential, CrowdedSearchPagesRunAlike) {
    const bool everySeed = EnvNumber("CUTMON_DIFF_PAGES", kCiJobs) > kCiJobs;
    for (uint32_t seed = 1; seed <= (everySeed ? 60u : 20u); ++seed) {
        const std::string page = CrowdedSearchPage(seed);
        for (int32_t sortMode = 0; sortMode < 8; ++sortMode) {
            for (int32_t samePoint : {1, 20}) {
                const RunSettings s{sortMode, samePoint, 6};
                const std::string d = Difference(page, s);
                EXPECT_EQ(d, "") << "seed " << seed << ", " << Describe(s);
                if (!d.empty()) return;
            }
        }
    }
}

// More chains than the chain array first holds, most of them absorbed before it
// fills, so that compaction moves chains the indexes know; more segments than
// the segment array first holds. The literal scans are quadratic here, so CI
// runs SortMode 1 only (CUTMON_DIFF_PAGES above the CI count runs every SortMode).
TEST_F(Differential, APageThatFillsTheArraysRunsAlike) {
    JobPlan plan;
    plan.compaction = true;
    const std::vector<std::string> commands = GenerateJob(7, plan);
    const std::string text = JobText(commands);
    const bool everyMode = EnvNumber("CUTMON_DIFF_PAGES", kCiJobs) > kCiJobs;
    for (int32_t sortMode = everyMode ? 0 : 1; sortMode < (everyMode ? 8 : 2); ++sortMode) {
        const RunSettings s{sortMode, 1 + sortMode % 2, 6};
        const std::string d = Difference(text, s);
        EXPECT_EQ(d, "") << Describe(s) << " (not shrunk: " << commands.size() << " commands)";
    }
}

// Over a thousand open chains at once, their ends one grid step apart, then
// the pieces between them, each attaching to one chain and absorbing the
// next: the end index grows several times (rebuilt from its old table),
// many ends share a cell and their runs wrap round the table's end, and every
// absorption takes ends out of the middle of a run. Tolerances below the grid
// step keep the chains apart; the others join them at once.
TEST_F(Differential, ManyOpenChainsRunAlike) {
    const int32_t kSamePointsHere[] = {0, 2, 5, 20, 5, 2};
    for (uint32_t k = 0; k < std::size(kSamePointsHere); ++k) {
        JobPlan plan;
        plan.figures = 6;
        plan.snakePieces = 2400;
        // Figures near the ends of the coordinate range widen the page, so
        // that the cells grow wide and hold hundreds of the snake's ends.
        plan.farOut = k >= 4;
        const std::vector<std::string> commands = GenerateJob(41 + k, plan);
        const RunSettings s{static_cast<int32_t>(k % 2), kSamePointsHere[k], 6};
        EXPECT_EQ(Difference(JobText(commands), s), "")
            << Describe(s) << " (not shrunk: " << commands.size() << " commands)";
    }
}

// ---- Index memory failing part way ----------------------------------------

struct WrittenRun {
    BytesRun bytes;
    StoreRun stores;  // with `forStore`: images after the last write and after ordering
};

// Runs the job written in pieces at command boundaries, with index allocations
// failing or not from piece to piece (failing[i] for piece i; the last entry for
// the end of the document), through the page cycle of the write path. With
// `forStore` a one-page job is ordered instead of written out, with images
// of the store taken as in RunForStore.
WrittenRun RunInWrites(const std::vector<std::string>& commands, const std::vector<size_t>& cuts,
                       const RunSettings& s, const std::vector<bool>& failing, bool forStore) {
    ResetMonitorState();
    ResetRecordedFlushes();
    ClearAllocationFailure();
    const int64_t baseline = LiveAllocationCount();
    FailIndexAllocations(failing[0]);
    WrittenRun run;
    std::vector<std::string> writes;
    size_t from = 0;
    for (size_t to : cuts) {
        std::vector<std::string> piece(commands.begin() + static_cast<std::ptrdiff_t>(from),
                                       commands.begin() + static_cast<std::ptrdiff_t>(to));
        writes.push_back(JobText(piece));
        from = to;
    }
    // Every page is written out, except that with `forStore` the first one is
    // ordered instead, with images of its store: a later page makes the job
    // one of several pages, whose images are not compared.
    struct Pages {
        const RunSettings& s;
        WrittenRun& run;
        bool forStore;
        int32_t written = 0;

        void WritePage() {
            if (++written > 1) run.stores.onePage = false;
            if (forStore && written == 1) {
                SettleChains();
                run.stores.interpreted = InterpretedImage();
                run.stores.ordered = OrderedImage(OrderChains(s.sortMode).count);
            } else {
                run.bytes.page.emitResults.push_back(EmitPage(s.sortMode));
            }
        }
        void PageBegun() {}
        bool MayGoOn() const { return true; }
    } pages{s, run, forStore};
    bool going = InitTranslation(s.samePoint, s.sameBlock, true) == 0;
    for (size_t w = 0; w < writes.size() && going; ++w) {
        FailIndexAllocations(failing[w]);
        const auto* data = reinterpret_cast<const uint8_t*>(writes[w].data());
        const auto length = static_cast<int32_t>(writes[w].size());
        going = CycleThroughWrite(pages, s.samePoint, s.sameBlock, data, length) !=
                PageCycleEnd::NoNextPage;
    }
    FailIndexAllocations(failing.back());
    if (going) CycleThroughDocumentEnd(pages, s.samePoint, s.sameBlock);
    ReleaseTranslation();
    run.bytes.page.bytes = recordedFlushes.bytes;
    run.bytes.page.flushLengths = recordedFlushes.lengths;
    run.bytes.heldAfter = LiveAllocationCount() - baseline;
    FailIndexAllocations(false);
    ResetMonitorState();
    run.bytes.leaked = LiveAllocationCount() - baseline;
    return run;
}

TEST_F(Differential, IndexMemoryFailingPartWayChangesNothingAndLeaksNothing) {
    constexpr const char* kPartWay = "with index memory failing part way";
    constexpr const char* kThroughout = "with index memory throughout";
    const uint32_t first = EnvNumber("CUTMON_DIFF_SEED", 1);
    for (uint32_t seed = first; seed < first + 20; ++seed) {
        std::mt19937 rng(seed + 77);
        JobPlan plan = PlanFor(seed);
        // Hundreds of open chains at once: the indexes grow, and a growth may fail.
        if (seed % 2 == 0) plan.snakePieces = 2400;
        const std::vector<std::string> commands = GenerateJob(seed, plan);
        const RunSettings s{static_cast<int32_t>(rng() % 8),
                            kSamePoints[rng() % std::size(kSamePoints)],
                            kSameBlocks[rng() % std::size(kSameBlocks)]};
        std::vector<size_t> cuts;
        for (size_t at = 0;;) {
            at += 1 + rng() % 12;
            if (at >= commands.size()) break;
            cuts.push_back(at);
        }
        cuts.push_back(commands.size());
        const std::vector<bool> never(cuts.size() + 1, false);
        const WrittenRun reference = RunInWrites(commands, cuts, s, never, false);
        const WrittenRun referenceStores = RunInWrites(commands, cuts, s, never, true);
        EXPECT_EQ(reference.bytes.leaked, 0) << "seed " << seed;
        for (int round = 0; round < 4; ++round) {
            std::vector<bool> failing(cuts.size() + 1);
            // Round 0: failing from some write on; then at random.
            const size_t from = rng() % failing.size();
            for (size_t i = 0; i < failing.size(); ++i) {
                failing[i] = round == 0 ? i >= from : rng() % 2 == 0;
            }
            const std::string where = "seed " + std::to_string(seed) + " round " +
                                      std::to_string(round) + ", " + Describe(s);
            const WrittenRun run = RunInWrites(commands, cuts, s, failing, false);
            EXPECT_EQ(BytesDifference(run.bytes.page, reference.bytes.page, kPartWay, kThroughout),
                      "")
                << where;
            EXPECT_EQ(run.bytes.leaked, 0) << where;
            if (!referenceStores.stores.onePage) continue;
            const WrittenRun stores = RunInWrites(commands, cuts, s, failing, true);
            EXPECT_EQ(ImageDifference(stores.stores.interpreted, referenceStores.stores.interpreted,
                                      kPartWay, kThroughout),
                      "")
                << where << ", after interpreting";
            EXPECT_EQ(ImageDifference(stores.stores.ordered, referenceStores.stores.ordered,
                                      kPartWay, kThroughout),
                      "")
                << where << ", after OrderChains";
        }
    }
}

// Any allocation failing (indexes and the rest alike): the job ends without a
// crash and gives back every allocation.
TEST_F(Differential, GeneratedJobsWithAllocationsFailingLeakNothing) {
    for (uint32_t seed = 500; seed < 512; ++seed) {
        const std::string text = JobText(GenerateJob(seed, PlanFor(seed)));
        const RunSettings s{static_cast<int32_t>(seed % 8), kSamePoints[seed % 7], 6};
        for (int64_t failAfter = 0; failAfter < 40; ++failAfter) {
            ResetMonitorState();
            const int64_t baseline = LiveAllocationCount();
            FailAllocationsAfter(failAfter);
            TranslatePage(text, ForPage(s));
            ClearAllocationFailure();
            ResetMonitorState();
            EXPECT_EQ(LiveAllocationCount(), baseline) << "seed " << seed << " after " << failAfter;
        }
    }
}

// ---- Ordering's join pass on its rows -----------------------------------------

// A coordinate in tenths, as the page text writes it.
std::string Tenths(int64_t v) {
    return std::to_string(v / 10) + "." + std::to_string(v % 10);
}

std::string Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    return "M" + Tenths(x0) + "," + Tenths(y0) + "\nD" + Tenths(x1) + "," + Tenths(y1) + "\n";
}

// Pairs of short lines whose ends lie exactly the join distance (201) apart
// in y, 0, 50, 51 or 52 apart in x (the last one unit too far), on every y of
// a range taller than the highest row, so that some pair straddles each row
// edge with its lower end on the top line of a row and its upper end 201
// above it, one or the other made first. With `beside`, two more ladders
// beside it hold a pair 0 apart in x on every y, the lower made first on one
// and the upper on the other, so that each row edge has, in each order, the
// pairs whose ends lie on either side of it at every offset the join distance
// reaches. Pairs `pitch` apart in x: 500 keeps every other end out of reach
// and makes the rows high, with bands that hold the ends near their edges
// twice; 60 crowds the rungs, so that the rows are low and queries look at
// the row beside instead.
std::string RowEdgeLadder(int64_t pitch, bool beside) {
    std::string text;
    constexpr int64_t kRungs = 1700;
    constexpr int64_t kOffsets[] = {0, 50, 51, 52};
    for (int64_t ladder = 0; ladder < (beside ? 3 : 1); ++ladder) {
        for (int64_t i = 0; i < kRungs; ++i) {
            const int64_t x = 1000 + pitch * (i + ladder * (kRungs + 10));
            const int64_t y = 1000 + i;
            const int64_t dx = ladder == 0 ? kOffsets[i % 4] : 0;
            const bool lowerFirst = ladder == 0 ? i % 2 == 0 : ladder == 1;
            const std::string lower = Line(x, y, x + 100, y);
            const std::string upper = Line(x + dx, y + 201, x + dx - 100, y + 201 + (i % 3));
            text += lowerFirst ? lower + upper : upper + lower;
        }
    }
    return text;
}

// Short lines crowded on a coarse grid: hundreds of ends within the join
// distance of each, so that the rows are as low as they go and most queries
// look at the row beside too.
std::string CrowdedSegments(uint32_t seed) {
    std::mt19937 rng(seed);
    std::string text;
    for (int32_t i = 0; i < 600; ++i) {
        const int64_t x = 10 * static_cast<int64_t>(rng() % 120);
        const int64_t y = 10 * static_cast<int64_t>(rng() % 120);
        text += Line(x, y, x + 10 * static_cast<int64_t>(rng() % 4),
                     y + 10 * static_cast<int64_t>(rng() % 4));
    }
    return text;
}

// Short lines at the top of the coordinate range and past it, where points
// saturate onto the range's edge and pile up: ends at distance 0 and within
// the join distance of each other, in the last row there is, and two lines at
// the other corner made first and last.
std::string EdgeOfTheRange(uint32_t seed) {
    std::mt19937 rng(seed);
    std::string text = Line(10, 10, 30, 10);
    for (int32_t i = 0; i < 300; ++i) {
        const int64_t x = int64_t{2147483000} + 10 * static_cast<int64_t>(rng() % 60);
        const int64_t y = int64_t{2147483000} + 10 * static_cast<int64_t>(rng() % 60);
        text += Line(x, y, x + 10 * static_cast<int64_t>(rng() % 30),
                     y + 10 * static_cast<int64_t>(rng() % 30));
    }
    return text + Line(30, 10, 50, 10);
}

// Short lines scattered thinly near the top corner of the coordinate range,
// a few of them past it (saturating onto its edge), so that the rows are high
// and have bands where points lie within the join distance of the range's
// edge. Coordinates in tenths, as Line writes them.
std::string SparseEdgeOfTheRange(uint32_t seed) {
    std::mt19937 rng(seed);
    std::string text;
    for (int32_t i = 0; i < 400; ++i) {
        const int64_t x = int64_t{2147400000} + 10 * static_cast<int64_t>(rng() % 9000);
        const int64_t y = int64_t{2147400000} + 10 * static_cast<int64_t>(rng() % 9000);
        text += Line(x, y, x + 10 * static_cast<int64_t>(rng() % 25),
                     y + 10 * static_cast<int64_t>(rng() % 25));
    }
    return text;
}

// Short lines scattered over the whole width of the coordinate range, from
// far below zero to far above, on a strip a few rows high: each band then
// spans more x than two digits of its sort reach, across the sign. Every
// other line starts at the x where the one before ended, 0, 100, 201 or 202
// above it, so that equal x meet in a band, within the join distance and
// past it; half the pairs straddle a multiple of 2^22 (zero among them),
// where an x order that kept only the low digits, or lost the sign, breaks.
std::string WideStrip(uint32_t seed) {
    std::mt19937 rng(seed);
    constexpr int64_t kAbove[] = {0, 100, 201, 202};
    std::string text;
    int64_t lastX = 0;
    int64_t lastY = 0;
    for (int32_t i = 0; i < 600; ++i) {
        int64_t x = lastX;
        int64_t y = lastY + kAbove[rng() % 4];
        if (i % 2 == 0) {
            const int64_t digit = (int64_t{1} << 22) * (static_cast<int64_t>(rng() % 21) - 10);
            x = rng() % 2 == 0 ? 10 * (static_cast<int64_t>(rng() % 400000000) - 200000000)
                               : digit / 10 * 10 - 10 * static_cast<int64_t>(rng() % 24);
            y = 10 * static_cast<int64_t>(rng() % 400);
        }
        lastX = x + 10 * static_cast<int64_t>(rng() % 25);
        lastY = y + 10 * static_cast<int64_t>(rng() % 25);
        text += Line(x, y, lastX, lastY);
    }
    return text;
}

TEST_F(Differential, JoinPassAtRowEdgesAndInCrowdsRunsAlike) {
    const RunSettings settings[] = {{1, 1, 6}, {2, 0, 6}};
    for (const RunSettings& s : settings) {
        for (const int64_t pitch : {500, 60}) {
            const std::string d = Difference(RowEdgeLadder(pitch, pitch == 500), s);
            EXPECT_TRUE(d.empty())
                << "the row-edge ladder, pitch " << pitch << ", " << Describe(s) << ": " << d;
        }
    }
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        const RunSettings s{static_cast<int32_t>(seed), 1, 6};
        const std::string d = Difference(SparseEdgeOfTheRange(seed), s);
        EXPECT_TRUE(d.empty()) << "thinly near the range's edge, seed " << seed << ", "
                               << Describe(s) << ": " << d;
    }
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        const RunSettings s{static_cast<int32_t>(seed), 1, 6};
        const std::string d = Difference(WideStrip(seed), s);
        EXPECT_TRUE(d.empty()) << "a strip across the range, seed " << seed << ", " << Describe(s)
                               << ": " << d;
    }
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        const RunSettings s{static_cast<int32_t>(seed), 1, 6};
        const std::string d = Difference(EdgeOfTheRange(seed), s);
        EXPECT_TRUE(d.empty()) << "the range's edge, seed " << seed << ", " << Describe(s) << ": "
                               << d;
    }
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        const std::string text = CrowdedSegments(seed);
        const RunSettings s{static_cast<int32_t>(seed), 1, 6};
        const std::string d = Difference(text, s);
        if (d.empty()) continue;
        std::vector<std::string> commands;
        for (size_t at = 0; at < text.size();) {
            const size_t next = text.find('\n', text.find('\n', at) + 1) + 1;
            commands.push_back(text.substr(at, next - at));
            at = next;
        }
        ADD_FAILURE() << Report("crowded segments, seed " + std::to_string(seed), commands, s, d);
    }
}

}  // namespace
