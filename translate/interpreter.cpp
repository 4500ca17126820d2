#include "translate/interpreter.h"

#include <cmath>
#include <initializer_list>

#include "common/angle_factor.h"
#include "common/monitor_state.h"
#include "common/saturate.h"
#include "translate/attribute_commands.h"
#include "translate/output_writer.h"
#include "translate/shape_recording.h"
#include "translate/tokenizer.h"

namespace {

// What a command tells the main loop.
enum class Step { Next, Refused, Deferred, PageEnd };

int32_t AddTrunc(int32_t base, double offset) {
    return SaturateToInt32(int64_t{base} + TruncToInt32(offset));
}

PackedPoint CurrentPoint() {
    return PackPoint(state.interp.currentX, state.interp.currentY);
}

void MoveTo(int32_t x, int32_t y) {
    state.interp.currentX = x;
    state.interp.currentY = y;
}

Step Draw(const int32_t* p, int32_t count) {
    InterpreterState& in = state.interp;
    if (in.lastDrawLetter == 'M' && count == 2 && p[0] == in.currentX && p[1] == in.currentY) {
        return Step::Next;
    }
    in.currentPenWord = in.penTable[in.currentPen];
    const int32_t changed = CheckAttributes();
    if (changed < 0) return Step::Refused;
    if (in.lastDrawLetter != 'D' && StartPath(in.currentPen, CurrentPoint()) != 0) {
        return Step::Refused;
    }
    // Every point is offered to the store, and the command's result is that of
    // its last line. A lone last value has no partner and is ignored.
    int32_t result = 0;
    for (int32_t i = 0; i + 1 < count; i += 2) {
        MoveTo(p[i], p[i + 1]);
        result = LineTo(changed, in.currentPen, CurrentPoint());
    }
    in.lastDrawLetter = 'D';
    if (result != 0) return Step::Refused;
    PrefetchOpenSegmentEnds();
    return Step::Next;
}

Step Arc(const int32_t* p, int32_t count) {
    InterpreterState& in = state.interp;
    if (CheckAttributes() < 0) return Step::Refused;
    if (count < 6) return Step::Next;
    const PackedPoint centre = PackPoint(p[0], p[1]);
    const int32_t result = int64_t{p[5]} - p[4] >= 360000
                               ? AddCircle(in.currentPen, centre, p[2])
                               : AddArc(in.currentPen, centre, p[2], p[4], p[5]);
    const double end = p[5] * kAngleToRadians;
    MoveTo(AddTrunc(p[0], std::cos(end) * p[2]), AddTrunc(p[1], std::sin(end) * p[2]));
    in.lastDrawLetter = 'D';
    return result == 0 ? Step::Next : Step::Refused;
}

// The line that a connect flag asks for, from the current point to the start of
// a curve; its result is not looked at.
void Connect(int32_t flag, int32_t changed, int32_t x, int32_t y) {
    InterpreterState& in = state.interp;
    if (flag == 0 || (in.currentX == x && in.currentY == y)) return;
    if (in.lastDrawLetter != 'D') StartPath(in.currentPen, CurrentPoint());
    LineTo(changed, in.currentPen, PackPoint(x, y));
}

Step Ellipse(const int32_t* p, int32_t count) {
    InterpreterState& in = state.interp;
    const int32_t changed = CheckAttributes();
    if (changed < 0) return Step::Refused;
    if (count < 8) return Step::Next;
    Connect(p[0], changed, p[1], p[2]);
    const EllipseSpec e{p[1], p[2], p[3], p[4], p[5], p[6], p[7]};
    const int32_t result = AddEllipse(in.currentPen, e);
    const double a = e.a;
    const double b = e.b;
    const double end = e.end * kAngleToRadians;
    const double rotation = e.rotation * kAngleToRadians;
    const double phi = std::atan2(a * std::sin(end), b * std::cos(end));
    const double cr = std::cos(rotation);
    const double sr = std::sin(rotation);
    // Not the stored end point (AddEllipse rounds the whole coordinate and
    // multiplies in another order): the current point keeps the command's
    // arithmetic, offsets cut toward zero and added to the centre, because
    // the lines and connects that follow start from it. The two may differ by
    // a unit, and the output depends on both.
    MoveTo(AddTrunc(e.cx, cr * a * std::cos(phi) - sr * b * std::sin(phi)),
           AddTrunc(e.cy, cr * b * std::sin(phi) + sr * a * std::cos(phi)));
    in.lastDrawLetter = 'D';
    return result == 0 ? Step::Next : Step::Refused;
}

Step Bezier(const int32_t* p, int32_t count) {
    InterpreterState& in = state.interp;
    const int32_t changed = CheckAttributes();
    if (changed < 0) return Step::Refused;
    if (count < 9) return Step::Next;
    Connect(p[0], changed, p[1], p[2]);
    const int32_t result = AddBezier(in.currentPen, PackPoint(p[1], p[2]), PackPoint(p[3], p[4]),
                                     PackPoint(p[5], p[6]), PackPoint(p[7], p[8]));
    MoveTo(p[7], p[8]);
    in.lastDrawLetter = 'D';
    return result == 0 ? Step::Next : Step::Refused;
}

Step SelectPen(const int32_t* p, int32_t count) {
    if (count < 1) return Step::Next;
    // The pen table has 16 entries; any other number is no tool the job can ask for.
    const int32_t pen = p[0] / 10;
    if (pen < 0 || pen >= kPenCount) return Step::Next;
    state.interp.currentPen = pen;
    state.interp.penSelected = true;
    return Step::Next;
}

Step EndPage(const int32_t* p, int32_t count) {
    if (count < 1 || (p[0] != 0 && p[0] != 10)) return Step::Next;
    // Held back whole or not at all, like an echo.
    if (HoldBackRoom(4)) {
        for (uint8_t c : {'T', 'T', '0', ','}) WriteChar(c);
    }
    // When the rest cannot be kept it is dropped, as after a refused shape; the
    // page end itself still holds.
    const uint8_t* const rest = KeepRest();
    StreamReader& r = state.reader;
    if (p[0] == 0) {
        r.pageCarry = rest;
        r.stopAtJoin = true;
        return Step::PageEnd;
    }
    r.pendingStart = rest;
    r.stopAtJoin = false;
    return Step::Deferred;
}

Step Execute(const uint8_t letters[3], const int32_t* p, int32_t count) {
    InterpreterState& in = state.interp;
    switch (letters[0]) {
        case '!':
            SetPenForce(p, count);
            return Step::Next;
        case ')':
            return Ellipse(p, count);
        case '*':
            SetPenSpeed(p, count);
            return Step::Next;
        case 'B':
            if (letters[1] == 'Z') return Bezier(p, count);
            SetLineValue(p, count);
            return Step::Next;
        case 'D':
            return Draw(p, count);
        case 'H':
            in.lastDrawLetter = 'M';
            EchoCommand(letters, p, count);
            return Step::Next;
        case 'J':
            return SelectPen(p, count);
        case 'L':
            return SetLineType(p, count) == 0 ? Step::Next : Step::Refused;
        case 'M':
            if (count >= 2) {
                MoveTo(p[0], p[1]);
                in.lastDrawLetter = 'M';
            }
            return Step::Next;
        case 'T':
            if (letters[1] == 'T') return EndPage(p, count);
            return Step::Next;
        case 'W':
            return Arc(p, count);
        case 'Y':
            return Step::Next;
        case 'Z':
            SetWindowHigh(p, count);
            return Step::Next;
        case '\\':
            SetWindowLow(p, count);
            return Step::Next;
        default:
            EchoCommand(letters, p, count);
            return Step::Next;
    }
}

InterpretResult ReadAll() {
    StreamReader& r = state.reader;
    for (;;) {
        const int32_t count = ReadCommand(r.letters, state.reader.params);
        if (count < 0) return KeepUnfinished() == 0 ? DataUsed : StoreRefused;
        switch (Execute(r.letters, state.reader.params, count)) {
            case Step::Next:
                break;
            case Step::Refused:
                return StoreRefused;
            case Step::Deferred:
                return WriteDeferred;
            case Step::PageEnd:
                return PageEnd;
        }
    }
}

// The end-of-carry stop serves only the call that follows its page end.
InterpretResult Finish(InterpretResult result) {
    if (result != PageEnd) state.reader.stopAtJoin = false;
    return result;
}

}  // namespace

InterpretResult InterpretCommands(const uint8_t* data, int32_t length) {
    BeginWrite(data, length);
    return Finish(ReadAll());
}

InterpretResult InterpretFinalData() {
    for (;;) {
        if (!BeginFinalData()) return Finish(DataUsed);
        const InterpretResult result = ReadAll();
        // No write follows the final data: what a "TT1" deferred is read now.
        if (result != WriteDeferred) return Finish(result);
    }
}
