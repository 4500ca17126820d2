#include "emit/path_emission.h"

#include <cstdint>

#include "common/monitor_state.h"
#include "common/result_codes.h"
#include "emit/attribute_emission.h"
#include "monitor/flush_output.h"
#include "paths/ordering.h"
#include "translate/output_writer.h"

namespace {

constexpr uint8_t kNewline = 10;

void WriteText(const char* text) {
    for (; *text != 0; ++text) WriteChar(static_cast<uint8_t>(*text));
}

void WritePoint(const int32_t* v) {
    WriteNumber(v[0], 10);
    WriteChar(',');
    WriteNumber(v[1], 10);
}

void WritePoints(const int32_t* v, int32_t points) {
    for (int32_t i = 0; i < points; ++i) {
        WriteChar(',');
        WritePoint(v + 2 * i);
    }
}

void WritePolyline(const SegmentOutput& out, bool continuing) {
    int32_t points = out.valueCount / 2;
    if (points < 1) return;
    if (continuing) {
        WriteChar('D');
        WritePoint(out.values);
        WritePoints(out.values + 2, points - 1);
    } else {
        WriteChar('M');
        WritePoint(out.values);
        if (points > 1) {
            WriteText(",D");
            WritePoint(out.values + 2);
            WritePoints(out.values + 4, points - 2);
        }
    }
    WriteChar(kNewline);
}

// "WP" and "BZ": the digit says whether the shape begins at the current point.
void WriteCurve(const char* letters, const SegmentOutput& out, int32_t points, char digit) {
    if (out.valueCount < 2 * points) return;
    WriteText(letters);
    WriteChar(static_cast<uint8_t>(digit));
    WritePoints(out.values, points);
    WriteChar(kNewline);
}

void WriteEllipseArc(const SegmentOutput& out, char digit) {
    if (out.valueCount < 7) return;
    WriteChar(')');
    WriteChar(static_cast<uint8_t>(digit));
    for (int32_t i = 0; i < 7; ++i) {
        WriteChar(',');
        WriteNumber(out.values[i], i < 4 ? 10 : 100);
    }
    WriteChar(kNewline);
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

void EmitChain(int32_t position, int32_t& lastPen) {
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
    for (int32_t i = 0; i < ordered.count; ++i) {
        EmitChain(i, lastPen);
        if (o.writeFailed) return kEmitFlushFailed;
    }

    if (o.count != 0 && FlushOutput(o.start, o.count) == 0) return kEmitFlushFailed;
    return SendTrailer(held);
}
