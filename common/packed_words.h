// The packed 32-bit words of the attribute state and of the store: the pen
// word, the line-type word and the window word that the interpreter keeps and
// every segment copies, and the store's own shape word (of a segment) and
// group word (of a chain). Bit 0 is the least significant bit; every field is
// read as an unsigned number. The translator builds these words, the store
// copies them and emission reads them back: each field's place is written only
// here, so that no part reads a field where another did not put it.
#pragma once

#include <cstdint>

// ---- Pen word -----------------------------------------------------------------
// One per pen in the pen table; each field is a command's value / 10, cut to
// the field's width:
//   bits 0-7   "*" second value      bits 16-23  "!" first value
//   bits 8-15  "*" first value       bits 24-27  "*" third value
//                                    bits 28-31  "!" second value
struct PenWordField {
    int shift;
    uint32_t mask;  // of the field's own width, before the shift
};
constexpr PenWordField kStarSecond{0, 0xFFu};
constexpr PenWordField kStarFirst{8, 0xFFu};
constexpr PenWordField kBangFirst{16, 0xFFu};
constexpr PenWordField kStarThird{24, 0xFu};
constexpr PenWordField kBangSecond{28, 0xFu};
// The bits written by a "!" command, and those written by a "*" command.
constexpr uint32_t kBangFields = 0xF0FF0000u;
constexpr uint32_t kStarFields = 0x0F00FFFFu;

inline uint32_t PenFieldOf(uint32_t word, PenWordField f) {
    return (word >> f.shift) & f.mask;
}
// The word with field f replaced by the low bits of value.
inline uint32_t WithPenField(uint32_t word, PenWordField f, uint32_t value) {
    return (word & ~(f.mask << f.shift)) | ((value & f.mask) << f.shift);
}

// ---- Line-type word -----------------------------------------------------------
// bits 24-31: the line type, 255 while none was given; 99-254 are user-defined
// types. bits 0-23: the "B" value in store units, or for a user-defined type
// the index of its entry in the line-type table.
constexpr int kLineTypeShift = 24;
constexpr uint32_t kLineValueMask = 0x00FFFFFFu;
constexpr uint32_t kNoLineType = 255;
constexpr uint32_t kFirstUserLineType = 99;
// A user-defined type's code is 100 + t.
constexpr uint32_t kUserLineTypeBase = 100;

constexpr uint32_t MakeLineTypeWord(uint32_t type, uint32_t value) {
    return ((type & 0xFFu) << kLineTypeShift) | (value & kLineValueMask);
}
constexpr uint32_t kNoLineTypeWord = MakeLineTypeWord(kNoLineType, 0);

inline uint32_t LineTypeOf(uint32_t word) {
    return word >> kLineTypeShift;
}
inline uint32_t LineValueOf(uint32_t word) {
    return word & kLineValueMask;
}
inline bool UserDefinedLineType(uint32_t type) {
    return type >= kFirstUserLineType && type != kNoLineType;
}

// ---- Window word --------------------------------------------------------------
// bits 0-15: the index of an entry in the window table; bits 16-31: always 0.
constexpr uint32_t kWindowIndexMask = 0xFFFFu;

inline uint32_t WindowIndexOf(uint32_t word) {
    return word & kWindowIndexMask;
}
inline uint32_t WithWindowIndex(uint32_t word, uint32_t index) {
    return (word & ~kWindowIndexMask) | (index & kWindowIndexMask);
}

// ---- Shape word (Segment::shape) ----------------------------------------------
// bits 0-18: data word count; 19-22: kind; 23-30: pen; 31: reversed (the
// segment is cut from its last data word to its first).
enum class SegmentKind : int32_t {
    Empty = 0,
    Polyline = 1,
    Circle = 2,
    ThreePointArc = 3,
    Bezier = 4,
    EllipseArc = 6,
};

constexpr uint32_t kWordCountMask = 0x7FFFFu;
constexpr int kKindShift = 19;
constexpr uint32_t kKindMask = 0xFu;
constexpr int kPenShift = 23;  // also the pen field of the group word
constexpr uint32_t kPenFieldMask = 0xFFu;
constexpr uint32_t kReversedBit = 0x80000000u;

// A word count of 0, not reversed.
inline uint32_t MakeShapeWord(uint32_t penField, SegmentKind kind) {
    return ((penField & kPenFieldMask) << kPenShift) |
           ((static_cast<uint32_t>(kind) & kKindMask) << kKindShift);
}
inline uint32_t ShapeWordCount(uint32_t shape) {
    return shape & kWordCountMask;
}
// The shape word with n more data words. The count never reaches the kind
// field: a segment's words lie in one point block of 16384.
inline uint32_t WithMoreWords(uint32_t shape, uint32_t n) {
    return shape + n;
}
inline SegmentKind ShapeKind(uint32_t shape) {
    return static_cast<SegmentKind>((shape >> kKindShift) & kKindMask);
}
inline uint32_t ShapePen(uint32_t shape) {
    return (shape >> kPenShift) & kPenFieldMask;
}
inline bool ShapeReversed(uint32_t shape) {
    return (shape & kReversedBit) != 0;
}

// ---- Group word (Chain::group) ------------------------------------------------
// bits 0-22: parent, the 1-based position of the chain it lies in (0 for
// none); 23-30: pen.
constexpr uint32_t kParentMask = 0x7FFFFFu;

inline uint32_t MakeGroupWord(uint32_t penField, uint32_t parent) {
    return ((penField & kPenFieldMask) << kPenShift) | (parent & kParentMask);
}
inline uint32_t GroupPen(uint32_t group) {
    return (group >> kPenShift) & kPenFieldMask;
}
inline uint32_t GroupParent(uint32_t group) {
    return group & kParentMask;
}
inline uint32_t WithGroupParent(uint32_t group, uint32_t parent) {
    return (group & ~kParentMask) | (parent & kParentMask);
}
