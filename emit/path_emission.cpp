#include "emit/path_emission.h"

#include <cstdint>

#include "common/monitor_state.h"
#include "common/result_codes.h"
#include "emit/attribute_emission.h"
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
template <typename Put>
void WritePiece(Put put) {
    if (uint8_t* at = ReserveText(kPieceChars)) {
        CommitText(put(at));
        return;
    }
    uint8_t text[kPieceChars];
    WriteBytes(text, static_cast<int32_t>(put(text) - text));
}

uint8_t* PutPoint(uint8_t* p, const int32_t* v) {
    p = PutTenths(p, v[0]);
    *p++ = ',';
    return PutTenths(p, v[1]);
}

// Point i of a line of n, the newline after the last; `lead` goes before it
// (one or two letters, or none).
void WriteLinePoint(const char* lead, const int32_t* v, bool lastPoint) {
    WritePiece([&](uint8_t* p) {
        for (; *lead != 0; ++lead) *p++ = static_cast<uint8_t>(*lead);
        p = PutPoint(p, v);
        if (lastPoint) *p++ = kNewline;
        return p;
    });
}

void WritePolyline(const SegmentOutput& out, bool continuing) {
    int32_t points = out.valueCount / 2;
    if (points < 1) return;
    WriteLinePoint(continuing ? "D" : "M", out.values, points == 1);
    for (int32_t i = 1; i < points; ++i) {
        WriteLinePoint(i == 1 && !continuing ? ",D" : ",", out.values + 2 * i, i == points - 1);
    }
}

// "WP" and "BZ": the digit says whether the shape begins at the current point.
void WriteCurve(const char* letters, const SegmentOutput& out, int32_t points, char digit) {
    if (out.valueCount < 2 * points) return;
    WritePiece([&](uint8_t* p) {
        p[0] = static_cast<uint8_t>(letters[0]);
        p[1] = static_cast<uint8_t>(letters[1]);
        p[2] = static_cast<uint8_t>(digit);
        return p + 3;
    });
    for (int32_t i = 0; i < points; ++i) WriteLinePoint(",", out.values + 2 * i, i == points - 1);
}

void WriteEllipseArc(const SegmentOutput& out, char digit) {
    if (out.valueCount < 7) return;
    WritePiece([&](uint8_t* p) {
        p[0] = ')';
        p[1] = static_cast<uint8_t>(digit);
        return p + 2;
    });
    for (int32_t i = 0; i < 7; ++i) {
        WritePiece([&](uint8_t* p) {
            *p++ = ',';
            p = PutNumber(p, out.values[i], i < 4 ? 10 : 100);
            if (i == 6) *p++ = kNewline;
            return p;
        });
    }
}

void WriteSegment(const SegmentOutput& out) {
    const bool continuing = out.continuing;
    char digit = continuing ? '1' : '0';
    switch (out.kind) {
        case SegmentKind::Polyline:
            WritePolyline(out, continuing);
            break;
        case SegmentKind::Circle:  // written as a three-point arc through its stored points
        case SegmentKind::ThreePointArc:
            WriteCurve("WP", out, 3, digit);
            break;
        case SegmentKind::Bezier:
            WriteCurve("BZ", out, 4, digit);
            break;
        case SegmentKind::EllipseArc:
            WriteEllipseArc(out, digit);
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
    if (o.trailer != nullptr && held.length < o.trailerCapacity) {
        o.trailer[held.length] = kNewline;
        ++held.length;
    } else {
        held.newlineApart = true;
    }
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

void EmitChain(int32_t position, int32_t& lastPen, ChainScout& scout) {
    ScoutChain(scout, position);
    ChainOutputStart chain = BeginChainOutput(position);
    if (chain.pen != lastPen) {
        lastPen = chain.pen;
        if (state.interp.penSelected) {
            WriteChar('J');
            WriteNumber(chain.pen, 0);
            WriteChar(' ');
        }
    }
    for (int32_t k = 0; k < chain.segmentCount; ++k) {
        ScoutAhead(scout);
        SegmentOutput out;
        NextSegmentOutput(out);
        if (out.values == nullptr) break;
        EmitAttributes();
        WriteSegment(out);
    }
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
    int32_t lastPen = 0;
    ResetLastWritten();
    ChainScout scout;
    StartScout(scout, kEmitScoutLead, kEmitScoutDelay);
    for (int32_t i = 0; i < ordered.count; ++i) {
        EmitChain(i, lastPen, scout);
        if (o.writeFailed) return kEmitFlushFailed;
    }

    if (o.count != 0 && FlushOutput(o.start, o.count) == 0) return kEmitFlushFailed;
    return SendTrailer(held);
}
