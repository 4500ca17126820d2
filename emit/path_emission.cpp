#include "emit/path_emission.h"

#include <algorithm>
#include <cstdint>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/parallel.h"
#include "common/result_codes.h"
#include "emit/attribute_emission.h"
#include "emit/text_sink.h"
#include "monitor/flush_output.h"
#include "paths/chain_scout.h"
#include "paths/ordering.h"
#include "translate/output_writer.h"

namespace {

constexpr uint8_t kNewline = 10;
constexpr int32_t kEmitScoutLead = 16;
constexpr int32_t kEmitScoutDelay = 8;

// The longest piece: a letter or two, two numbers with the comma between
// them, a comma before and the newline after; or a curve's header.
constexpr int32_t kPieceChars = 4 + 2 * kMaxNumberChars + 1;

// Puts one piece down: formatted at writePos when the buffer has room for
// the longest it can be, else aside and appended by the rule. `put` writes
// the piece at the place it is given and returns the piece's end.
template <typename Sink, typename Put>
void WritePiece(Sink& sink, Put put) {
    if (uint8_t* at = sink.Reserve(kPieceChars)) {
        sink.Commit(put(at));
        return;
    }
    uint8_t text[kPieceChars];
    sink.Bytes(text, static_cast<int32_t>(put(text) - text));
}

uint8_t* PutPoint(uint8_t* p, const int32_t* v) {
    p = PutTenths(p, v[0]);
    *p++ = ',';
    return PutTenths(p, v[1]);
}

// Point i of a line of n, the newline after the last; `lead` goes before it
// (one or two letters, or none).
template <typename Sink>
void WriteLinePoint(Sink& sink, const char* lead, const int32_t* v, bool lastPoint) {
    WritePiece(sink, [&](uint8_t* p) {
        for (; *lead != 0; ++lead) *p++ = static_cast<uint8_t>(*lead);
        p = PutPoint(p, v);
        if (lastPoint) *p++ = kNewline;
        return p;
    });
}

template <typename Sink>
void WritePolyline(Sink& sink, const SegmentOutput& out, bool continuing) {
    int32_t points = out.valueCount / 2;
    if (points < 1) return;
    WriteLinePoint(sink, continuing ? "D" : "M", out.values, points == 1);
    for (int32_t i = 1; i < points; ++i) {
        WriteLinePoint(sink, i == 1 && !continuing ? ",D" : ",", out.values + 2 * i,
                       i == points - 1);
    }
}

// "WP" and "BZ": the digit says whether the shape begins at the current point.
template <typename Sink>
void WriteCurve(Sink& sink, const char* letters, const SegmentOutput& out, int32_t points,
                char digit) {
    if (out.valueCount < 2 * points) return;
    WritePiece(sink, [&](uint8_t* p) {
        p[0] = static_cast<uint8_t>(letters[0]);
        p[1] = static_cast<uint8_t>(letters[1]);
        p[2] = static_cast<uint8_t>(digit);
        return p + 3;
    });
    for (int32_t i = 0; i < points; ++i) {
        WriteLinePoint(sink, ",", out.values + 2 * i, i == points - 1);
    }
}

template <typename Sink>
void WriteEllipseArc(Sink& sink, const SegmentOutput& out, char digit) {
    if (out.valueCount < 7) return;
    WritePiece(sink, [&](uint8_t* p) {
        p[0] = ')';
        p[1] = static_cast<uint8_t>(digit);
        return p + 2;
    });
    for (int32_t i = 0; i < 7; ++i) {
        WritePiece(sink, [&](uint8_t* p) {
            *p++ = ',';
            p = PutNumber(p, out.values[i], i < 4 ? 10 : 100);
            if (i == 6) *p++ = kNewline;
            return p;
        });
    }
}

template <typename Sink>
void WriteSegment(Sink& sink, const SegmentOutput& out) {
    const bool continuing = out.continuing;
    char digit = continuing ? '1' : '0';
    switch (out.kind) {
        case SegmentKind::Polyline:
            WritePolyline(sink, out, continuing);
            break;
        case SegmentKind::Circle:  // written as a three-point arc through its stored points
        case SegmentKind::ThreePointArc:
            WriteCurve(sink, "WP", out, 3, digit);
            break;
        case SegmentKind::Bezier:
            WriteCurve(sink, "BZ", out, 4, digit);
            break;
        case SegmentKind::EllipseArc:
            WriteEllipseArc(sink, out, digit);
            break;
        default:
            break;
    }
}

struct HeldBack {
    int32_t length = 0;         // bytes to send from the trailer buffer
    bool newlineApart = false;  // the trailer was full: its newline goes out on its own
};

// Closes the held-back text with its newline and takes the staging position
// back to where the pending text ended.
HeldBack TakeTrailer() {
    OutputBuffer& o = state.output;
    HeldBack held;
    if (o.phase != OutputPhase::Trailer) return held;
    held.length = o.trailer == nullptr ? 0 : o.count;
    // With capacity 100, a text of 99 bytes takes its newline in place and goes out as 100; a text
    // of 100 goes out whole, followed by a flush of the newline alone. A null trailer also leaves
    // just the newline.
    if (o.trailer != nullptr && held.length < o.trailerCapacity) {
        o.trailer[held.length] = kNewline;
        ++held.length;
    } else {
        held.newlineApart = true;
    }
    // This replaces the trailer's count, which is why its length was saved in held first.
    o.writePos = o.savedWritePos;
    o.count = o.savedCount;
    return held;
}

int32_t SendTrailer(const HeldBack& held) {
    OutputBuffer& o = state.output;
    if (held.length != 0 && FlushOutput(o.trailer, held.length) == 0) return kEmitFlushFailed;
    if (held.newlineApart && FlushOutput(&kNewline, 1) == 0) return kEmitFlushFailed;
    return kEmitOk;
}

void ResetLastWritten() {
    InterpreterState& in = state.interp;
    in.lastPenWord = 0;
    in.lastLineTypeWord = kNoLineTypeWord;
    in.lastWindowWord = 0;
}

void ResetWindowCorners() {
    InterpreterState& in = state.interp;
    in.lastWindowLow = kDefaultWindowLow;
    in.lastWindowHigh = kDefaultWindowHigh;
    in.windowLow = in.lastWindowLow;
    in.windowHigh = in.lastWindowHigh;
}

// What a walk of the chains carries from one chain to the next: where the
// walk is, the words it published and last wrote, the pen of the chain
// before.
struct EmitCursor {
    OutputWalk walk;
    InterpreterState* words = nullptr;
    int32_t lastPen = 0;
};

template <typename Sink>
void EmitChain(Sink& sink, EmitCursor& at, int32_t position, ChainScout& scout) {
    ScoutChain(scout, position);
    ChainOutputStart chain = BeginChainOutputOn(at.walk, position);
    if (chain.pen != at.lastPen) {
        at.lastPen = chain.pen;
        if (at.words->penSelected) {
            sink.Char('J');
            sink.Number(chain.pen, 0);
            sink.Char(' ');
        }
    }
    for (int32_t k = 0; k < chain.segmentCount; ++k) {
        ScoutAhead(scout);
        SegmentOutput out;
        NextSegmentOutputOn(at.walk, *at.words, out);
        if (out.values == nullptr) break;
        if (AttributesChanged(*at.words)) EmitAttributesTo(sink, *at.words);
        WriteSegment(sink, out);
    }
}

// The store's own walk and the interpreter's words, for the page's own
// writing, from the page's first chain on.
EmitCursor PageCursor() {
    EmitCursor at;
    at.walk = StoreWalk();
    at.words = &state.interp;
    return at;
}

// Writes chains from..to-1 through the staging buffer and keeps the walk
// in the store; false after the chain in which a flush failed.
bool EmitChainsFrom(EmitCursor& at, int32_t from, int32_t to) {
    StagingSink sink;
    ChainScout scout;
    StartScout(scout, kEmitScoutLead, kEmitScoutDelay);
    bool written = true;
    for (int32_t k = from; k < to && written; ++k) {
        EmitChain(sink, at, k, scout);
        written = !state.output.writeFailed;
    }
    KeepStoreWalk(at.walk);
    return written;
}

// ---- Writing the chains in parts -------------------------------------------
//
// On a large page the chains' text is formatted in parts, each part a run of
// chains on a thread of its own into a block of its own, and then sent in
// the page's order through the staging buffer, chain by chain, exactly as
// the chain-by-chain writing would send it (the same flushes, and after a
// failed flush nothing past the chain it came in). A part starts from what
// the writing of everything before it would leave: the words of the last
// segment handed out before its first chain, taken as written, and the pen
// of the chain before (TakeWordsAsWritten); the walk itself starts afresh
// at every chain. A part whose block fills stops at the chain that did not
// fit, and its remaining chains are written through the staging buffer, from
// the same starting point, when their turn comes.

// Chains a part must have to be worth a thread.
constexpr int32_t kLeastChainsPerPart = 2048;
// A part's block: the page's text is about 14 bytes a point word, plus the
// commands around each segment; a block is sized with room to spare, and a
// block that fills anyway only sends its remaining chains the slower way.
constexpr int64_t kBytesPerWord = 20;
constexpr int64_t kBytesPerSegment = 32;
constexpr int64_t kSpareBytes = 64 * 1024;
constexpr int64_t kMostPartBytes = int64_t{1} << 30;

struct EmitPart {
    int32_t from = 0;  // its chains: from..to-1
    int32_t to = 0;
    uint8_t* text = nullptr;  // its block
    int64_t room = 0;
    int32_t* scratch = nullptr;  // its walk's values
    int32_t written = 0;         // chains from `from` on whose text is in the block whole
    InterpreterState words;      // its own copy: tables shared, words its own
};

struct EmitSplit {
    EmitPart parts[kMostWorkers];
    int32_t count = 0;
    int32_t* ends = nullptr;  // by chain: where its text ends in its part's block
};

// Sets `at` and its words as writing chains 0..from-1 leaves them: the pen
// of chain from-1, the words of the last segment handed out before `from`
// taken as written (or, when none was, the page's starting words), and the
// walk as chain from-1's leaves it.
void CursorBefore(EmitCursor& at, int32_t from) {
    if (from <= 0) return;
    OutputWalk walked;
    for (int32_t k = from - 1; k >= 0; --k) {
        const ChainOutputStart chain = BeginChainOutputOn(at.walk, k);
        if (k == from - 1) at.lastPen = chain.pen;
        bool handedOut = false;
        for (int32_t i = 0; i < chain.segmentCount; ++i) {
            SegmentOutput out;
            NextSegmentOutputOn(at.walk, *at.words, out);
            if (out.values == nullptr) break;
            handedOut = true;
        }
        if (k == from - 1) walked = at.walk;
        if (handedOut) {
            TakeWordsAsWritten(*at.words);
            break;
        }
    }
    at.walk.segment = walked.segment;
    at.walk.refPoint = walked.refPoint;
    at.walk.atChainStart = walked.atChainStart;
}

void WritePart(void* context, int32_t index) {
    EmitSplit& split = *static_cast<EmitSplit*>(context);
    EmitPart& part = split.parts[index];
    EmitCursor at;
    at.walk.scratch = part.scratch;
    at.walk.scratchValues = state.store.outputScratchValues;
    at.words = &part.words;
    CursorBefore(at, part.from);
    PartSink sink{part.text, part.text + part.room};
    ChainScout scout;
    StartScout(scout, kEmitScoutLead, kEmitScoutDelay);
    for (int32_t k = part.from; k < part.to; ++k) {
        EmitChain(sink, at, k, scout);
        if (sink.full) break;
        split.ends[k] = static_cast<int32_t>(sink.at - part.text);
        ++part.written;
    }
}

void FreeSplit(EmitSplit& split) {
    for (int32_t p = 0; p < split.count; ++p) {
        FreeMemory(split.parts[p].text);
        FreeMemory(split.parts[p].scratch);
    }
    FreeMemory(split.ends);
}

// Leaves the store's walk and the interpreter's words as writing the chains
// through `last` one by one would.
void SettlePage(int32_t last) {
    EmitCursor at = PageCursor();
    CursorBefore(at, last + 1);
    KeepStoreWalk(at.walk);
}

// Writes the page's chains in parts; false, having written nothing, when the
// page is too small to split or the parts' memory cannot be had (the caller
// then writes them one by one). A failed flush leaves writeFailed set.
bool EmitChainsInParts(int32_t chainCount) {
    const PathStore& store = state.store;
    const int32_t parts = PartsFor(chainCount, kLeastChainsPerPart);
    if (parts < 2 || store.outputScratch == nullptr || store.outputScratchValues <= 0) return false;
    const int64_t words = int64_t{store.blockCount} * kBlockWords;
    const int64_t bytes = words * kBytesPerWord + int64_t{store.segmentCount} * kBytesPerSegment;
    EmitSplit split;
    split.count = parts;
    split.ends = static_cast<int32_t*>(
        AllocateIndexMemory(sizeof(int32_t) * static_cast<size_t>(chainCount)));
    bool held = split.ends != nullptr;
    for (int32_t p = 0; p < parts; ++p) {
        EmitPart& part = split.parts[p];
        part.from = static_cast<int32_t>(PartBegin(chainCount, parts, p));
        part.to = static_cast<int32_t>(PartBegin(chainCount, parts, p + 1));
        part.room = std::min(bytes / parts + kSpareBytes, kMostPartBytes);
        part.text = static_cast<uint8_t*>(AllocateIndexMemory(static_cast<size_t>(part.room)));
        part.scratch = static_cast<int32_t*>(
            AllocateIndexMemory(sizeof(int32_t) * static_cast<size_t>(store.outputScratchValues)));
        part.words = state.interp;
        held = held && part.text != nullptr && part.scratch != nullptr;
    }
    if (!held) {
        FreeSplit(split);
        return false;
    }
    RunParts(parts, WritePart, &split);

    OutputBuffer& o = state.output;
    for (int32_t p = 0; p < parts; ++p) {
        const EmitPart& part = split.parts[p];
        // Chains go out together up to the one in which the staging buffer
        // fills: a failed flush comes in that chain, and nothing after it
        // goes out, as when the chains are written one by one.
        int32_t begin = 0;
        const int32_t done = part.from + part.written;
        for (int32_t k = part.from; k < done;) {
            const int64_t room = PlainRoom();
            int32_t next = k;
            while (next < done && split.ends[next] - begin <= room) ++next;
            if (next < done) ++next;
            WriteBytes(part.text + begin, split.ends[next - 1] - begin);
            begin = split.ends[next - 1];
            if (o.writeFailed) {
                FreeSplit(split);
                SettlePage(next - 1);
                return true;
            }
            k = next;
        }
        if (done == part.to) continue;
        EmitCursor at = PageCursor();
        CursorBefore(at, done);
        if (!EmitChainsFrom(at, done, part.to)) {
            FreeSplit(split);
            return true;
        }
    }
    FreeSplit(split);
    SettlePage(chainCount - 1);
    return true;
}

}  // namespace

int32_t EmitPage(int32_t sortMode) {
    OutputBuffer& o = state.output;
    o.writeFailed = false;
    HeldBack held = TakeTrailer();
    ResetWindowCorners();

    if (o.count != 0) {
        // Written while the phase is still the entry phase: in the Trailer
        // phase the newline must not trigger a flush of its own.
        WriteChar(kNewline);
        if (FlushOutput(o.start, o.count) == 0) return kEmitFlushFailed;
    }
    o.writePos = o.start;
    o.count = 0;
    o.phase = OutputPhase::Drawing;

    OrderedChains ordered = OrderChains(sortMode);
    ResetLastWritten();
    if (!EmitChainsInParts(ordered.count)) {
        EmitCursor at = PageCursor();
        EmitChainsFrom(at, 0, ordered.count);
    }
    if (o.writeFailed) return kEmitFlushFailed;

    if (o.count != 0 && FlushOutput(o.start, o.count) == 0) return kEmitFlushFailed;
    return SendTrailer(held);
}
