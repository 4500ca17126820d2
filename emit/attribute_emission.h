// Re-emits the attribute commands of the segments of a page written in a new
// order. State: reads state.interp's current words (published by
// NextSegmentOutput) and tables; keeps state.interp's last-written words.
#pragma once

#include "common/monitor_state.h"

// Called before every segment's text. Writes, through WriteChar/WriteNumber,
// the commands of each group whose current word differs from the last one
// written, each group ending in one space, and then takes the current word as
// the last written (also when a flush failed; failures only set writeFailed).
//
// Pen word: "!" a,b, when its "!" fields changed; "*" a,b,c when its "*"
// fields changed. Line type t (255 read as 0): a new plain type writes "L" t
// and, when the value changed too, ",B" value; a new user-defined type (99 to
// 254 whose index lies in the line-type table) writes "L100," t-100 and the
// entry's two values (t 101) or three; a change of the value alone writes "B"
// value under a plain type and the whole user-defined form again under a
// user-defined one, so that the plotter gets the new pattern. An index outside
// the table is written in the plain form. Window: the backslash command for a
// changed low corner, "Z" for a changed high corner (a space between the two);
// an index outside the window table reads as the default window.
void EmitAttributes();

// Whether EmitAttributes has anything to write for the words of `in`: most
// segments keep the words of the one before, and the writing skips the call.
inline bool AttributesChanged(const InterpreterState& in) {
    return in.currentPenWord != in.lastPenWord || in.lineTypeWord != in.lastLineTypeWord ||
           in.windowWord != in.lastWindowWord;
}

// EmitAttributes with the words of `in`, into `out` (emit/text_sink.h): the
// staging buffer's StagingSink, or a PartSink for a part of a page written on
// a thread of its own.
template <typename Sink>
void EmitAttributesTo(Sink& out, InterpreterState& in);

// Sets the last-written words and window corners of `in` as EmitAttributes
// leaves them after a segment whose words are the current words of `in`:
// each last word is the current one, and the corners are those of its
// window (the default window's for word 0 and for an index outside the
// table, which is where a page starts). So a part of a page can start from
// the words of the segment before it, as if everything before had been
// written.
void TakeWordsAsWritten(InterpreterState& in);
