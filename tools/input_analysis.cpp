#include "tools/input_analysis.h"

#include <algorithm>
#include <string>

#include "common/monitor_state.h"
#include "common/result_codes.h"
#include "monitor/write_driver.h"
#include "paths/ordering.h"
#include "paths/path_store.h"
#include "tools/cut_geometry.h"
#include "translate/page_cycle.h"
#include "translate/tokenizer.h"

namespace {

// Counts the commands of each page with the engine's own tokenizer, read as
// one write; a command still open at the end of the data counts, as the end
// of the document completes it.
std::vector<int64_t> CountCommands(const uint8_t* data, size_t length) {
    std::vector<int64_t> pages(1, 0);
    ResetMonitorState();
    // The tokenizer takes one write of at most int32 bytes; a longer job is
    // counted in pieces, and a command cut at a piece's end is lost from the
    // count only (the pieces are 1 GiB).
    constexpr size_t kPiece = size_t{1} << 30;
    uint8_t letters[3] = {};
    static int32_t params[kParamSlots];
    for (size_t at = 0; at < length || at == 0; at += kPiece) {
        size_t n = std::min(kPiece, length - at);
        BeginWrite(data + at, static_cast<int32_t>(n));
        for (;;) {
            int32_t count = ReadCommand(letters, params);
            if (count < 0) {
                if (state.reader.pendingStart != nullptr) ++pages.back();
                state.reader.pendingStart = nullptr;
                break;
            }
            ++pages.back();
            // "TT" reads its parameter without testing that one was given, as
            // the interpreter does.
            if (letters[0] == 'T' && letters[1] == 'T' && params[0] == 0) pages.push_back(0);
        }
        if (length == 0) break;
    }
    ResetMonitorState();
    return pages;
}

Point2 StorePoint(int32_t x, int32_t y) {
    return {x / 10.0, y / 10.0};
}

InputPage AnalysePage() {
    InputPage page;
    OrderedChains ordered = OrderChains(0);
    if (ordered.count <= 0) return page;
    page.chains = ordered.count;
    for (int32_t i = 0; i < ordered.count; ++i) {
        const Chain& c = ordered.chains[i];
        if (c.last == 0) {
            ++page.closedChains;
        } else {
            ++page.openChains;
        }
        // Parents form no cycles; the bound only guards the walk.
        int32_t depth = 1;
        int32_t parent = ChainParent(c);
        while (parent > 0 && parent <= ordered.count && depth <= ordered.count) {
            ++depth;
            parent = ChainParent(ordered.chains[parent - 1]);
        }
        page.deepestNesting = std::max(page.deepestNesting, depth);
    }
    Point2 current;
    for (int32_t i = 0; i < ordered.count; ++i) {
        ChainOutputStart start = BeginChainOutput(i);
        for (int32_t k = 0; k < start.segmentCount; ++k) {
            SegmentOutput out;
            NextSegmentOutput(out);
            if (out.values == nullptr) break;
            const int32_t* v = out.values;
            Point2 entry, exit;
            if (out.kind == SegmentKind::EllipseArc) {
                if (out.valueCount < 7) continue;
                // Store angles are thousandths of a degree.
                EllipseArcGeometry e{v[0] / 10.0,  v[1] / 10.0,  v[2] / 10.0, v[3] / 10.0,
                                     v[4] / 100.0, v[5] / 100.0, v[6] / 100.0};
                entry = EllipsePointAtDirection(e, e.startAngle);
                exit = EllipsePointAtDirection(e, e.endAngle);
            } else {
                if (out.valueCount < 2) continue;
                entry = StorePoint(v[0], v[1]);
                exit = StorePoint(v[out.valueCount - 2], v[out.valueCount - 1]);
            }
            if (!out.continuing) {
                page.travel += Distance(current, entry);
                ++page.lifts;
            }
            current = exit;
        }
    }
    return page;
}

// Every page as it ends: its figures. Every page is read: the flushes, not the
// cycle, are where the output stops.
struct AnalysedPages {
    std::vector<InputPage>& pages;

    void WritePage() { pages.push_back(AnalysePage()); }
    void PageBegun() {}
    bool MayGoOn() const { return true; }
};

}  // namespace

InputAnalysis AnalyseInput(const uint8_t* data, size_t length, int32_t samePoint, int32_t sameBlock,
                           size_t writeSize) {
    InputAnalysis result;
    // The header as the write path reads it.
    HeaderMatch match = MatchJobHeader(data, static_cast<uint32_t>(std::min<size_t>(length, 4)));
    result.translated = HeaderTranslates(match.code);
    size_t header = static_cast<size_t>(match.consumed);
    data += header;
    length -= header;
    std::vector<int64_t> commands = CountCommands(data, length);
    while (commands.size() > 1 && commands.back() == 0) commands.pop_back();
    if (!result.translated) {
        // Passed through unchanged: the library makes no chains of it.
        for (int64_t c : commands) result.pages.push_back(InputPage{c});
        result.ok = true;
        return result;
    }
    if (writeSize == 0 || writeSize > (size_t{1} << 30)) writeSize = size_t{1} << 30;

    ResetMonitorState();
    state.settings.samePoint = samePoint;
    state.settings.sameBlock = sameBlock;
    // Stopped output: the writer's flushes send nothing and report success.
    state.job.outputState = kOutputStopped;
    AnalysedPages pages{result.pages};
    bool usable = InitTranslation(samePoint, sameBlock, true) == 0;
    for (size_t at = 0; usable && at < length; at += writeSize) {
        const int32_t n = static_cast<int32_t>(std::min(writeSize, length - at));
        usable = CycleThroughWrite(pages, samePoint, sameBlock, data + at, n) !=
                 PageCycleEnd::NoNextPage;
    }
    if (usable)
        usable = CycleThroughDocumentEnd(pages, samePoint, sameBlock) != PageCycleEnd::NoNextPage;
    if (!usable) {
        // The write path gives the translation up here and sends the rest of
        // the job unchanged; the figures of the pages after it would be those
        // of a run that this one cannot stand for.
        result.error = "not enough memory to set up page " +
                       std::to_string(result.pages.size() + 1) + " (its tables and path store)";
        result.pages.clear();
        ResetMonitorState();
        return result;
    }
    ResetMonitorState();

    // The end of the document after a page end leaves a page with nothing
    // on it, which is no page of the job.
    while (result.pages.size() > 1 && result.pages.back().chains == 0 &&
           commands.size() < result.pages.size()) {
        result.pages.pop_back();
    }
    for (size_t i = 0; i < result.pages.size() && i < commands.size(); ++i) {
        result.pages[i].commands = commands[i];
    }
    result.ok = true;
    return result;
}
