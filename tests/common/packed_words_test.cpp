// The bit layouts of the packed words, as literal words: the translator
// builds them, the store copies them and emission reads them back, so a field
// that moves changes output without any one of those parts noticing.
#include "common/packed_words.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using enum SegmentKind;

struct PenFieldCase {
    const char* name;
    PenWordField field;
    uint32_t value;
    uint32_t word;  // the field set from 0
    uint32_t kept;  // the field cleared in a word of all ones
};

TEST(PackedWords, PenWordFields) {
    const PenFieldCase cases[] = {
        {"* second", kStarSecond, 0x12, 0x00000012u, 0xFFFFFF00u},
        {"* first", kStarFirst, 0x12, 0x00001200u, 0xFFFF00FFu},
        {"! first", kBangFirst, 0x12, 0x00120000u, 0xFF00FFFFu},
        {"* third", kStarThird, 0x7, 0x07000000u, 0xF0FFFFFFu},
        {"! second", kBangSecond, 0x7, 0x70000000u, 0x0FFFFFFFu},
        // A value keeps only the field's width.
        {"* third cut to 4 bits", kStarThird, 0x1F, 0x0F000000u, 0xF0FFFFFFu},
        {"! first cut to 8 bits", kBangFirst, 0x1FF, 0x00FF0000u, 0xFF00FFFFu},
    };
    for (const PenFieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WithPenField(0, c.field, c.value), c.word);
        EXPECT_EQ(WithPenField(0xFFFFFFFFu, c.field, 0), c.kept);
        EXPECT_EQ(PenFieldOf(c.word, c.field), c.value & c.field.mask);
    }
    EXPECT_EQ(kBangFields, 0xF0FF0000u);
    EXPECT_EQ(kStarFields, 0x0F00FFFFu);
    EXPECT_EQ(kBangFields | kStarFields, 0xFFFFFFFFu);
    EXPECT_EQ(kBangFields & kStarFields, 0u);
}

TEST(PackedWords, LineTypeWord) {
    EXPECT_EQ(kNoLineTypeWord, 0xFF000000u);
    EXPECT_EQ(MakeLineTypeWord(3, 250), 0x030000FAu);
    EXPECT_EQ(MakeLineTypeWord(102, 0x1234567), 0x66234567u);  // the value keeps 24 bits
    EXPECT_EQ(LineTypeOf(0x66234567u), 102u);
    EXPECT_EQ(LineValueOf(0x66234567u), 0x234567u);
    const struct {
        uint32_t type;
        bool user;
    } types[] = {{0, false}, {98, false}, {99, true}, {101, true}, {254, true}, {255, false}};
    for (const auto& t : types) EXPECT_EQ(UserDefinedLineType(t.type), t.user) << t.type;
}

TEST(PackedWords, WindowWord) {
    EXPECT_EQ(WithWindowIndex(0, 2), 2u);
    EXPECT_EQ(WithWindowIndex(0x00070003u, 0xFFFF), 0x0007FFFFu);
    EXPECT_EQ(WindowIndexOf(0x00012345u), 0x2345u);
}

TEST(PackedWords, ShapeWord) {
    const struct {
        uint32_t pen;
        SegmentKind kind;
        uint32_t word;
    } cases[] = {
        {0, Empty, 0x00000000u},         {3, Circle, 0x01900000u},
        {15, Polyline, 0x07880000u},     {255, EllipseArc, 0x7FB00000u},
        {1, ThreePointArc, 0x00980000u}, {2, Bezier, 0x01200000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(MakeShapeWord(c.pen, c.kind), c.word);
        const uint32_t full = c.word | kReversedBit | 0x7FFFFu;
        EXPECT_EQ(ShapeKind(full), c.kind);
        EXPECT_EQ(ShapePen(full), c.pen);
        EXPECT_EQ(ShapeWordCount(full), 0x7FFFFu);
        EXPECT_TRUE(ShapeReversed(full));
        EXPECT_FALSE(ShapeReversed(c.word));
    }
    EXPECT_EQ(kReversedBit, 0x80000000u);
    EXPECT_EQ(WithMoreWords(0x01900000u, 3), 0x01900003u);
    EXPECT_EQ(ShapeWordCount(WithMoreWords(WithMoreWords(0x01900000u, 3), 16381)), 16384u);
}

TEST(PackedWords, GroupWord) {
    EXPECT_EQ(MakeGroupWord(4, 7), 0x02000007u);
    EXPECT_EQ(GroupPen(0x02000007u), 4u);
    EXPECT_EQ(GroupParent(0x02000007u), 7u);
    EXPECT_EQ(WithGroupParent(0x02000007u, 0x7FFFFF), 0x027FFFFFu);
    EXPECT_EQ(WithGroupParent(0x027FFFFFu, 0), 0x02000000u);
    // The pen field lies where the shape word's does.
    EXPECT_EQ(GroupPen(MakeShapeWord(9, Polyline)), 9u);
}

}  // namespace
