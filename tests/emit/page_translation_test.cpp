#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "common/parallel.h"
#include "tests/support/translate_page.h"

namespace {

class PageTranslation : public ::testing::Test {
  protected:
    void SetUp() override { ResetMonitorState(); }
    void TearDown() override { ResetMonitorState(); }

    static std::string Translate(const std::string& text, int32_t sortMode = 1,
                                 int32_t sameBlock = 6) {
        PageSettings settings;
        settings.sortMode = sortMode;
        settings.sameBlock = sameBlock;
        return TranslatePage(text, settings).bytes;
    }
};

// The worked example's page as input text; the arc is a "W" half circle, so
// its middle point is (25, 25).
TEST_F(PageTranslation, WorkedExampleFromCommandText) {
    const char* text =
        "J1 M10,10 D20,10,20,20 W25,20,5,0,1800,0 D30,10 J2 BZ0,50,50,60,70,80,70,90,50 ";
    TranslatedPage page = TranslatePage(text);
    EXPECT_EQ(page.bytes,
              "J1 M10,10,D20,10,20,20\n"
              "WP1,20,20,25,25,30,20\n"
              "D30,10\n"
              "J2 BZ0,50,50,60,70,80,70,90,50\n");
    EXPECT_EQ(page.emitResults, (std::vector<int32_t>{1}));
}

TEST_F(PageTranslation, EchoedCommandsBeforeTheDrawingArePendingText) {
    EXPECT_EQ(Translate("IN VS10 M0,0 D100,0"), "IN VS10 \nM0,0,D100,0\n");
}

TEST_F(PageTranslation, PageEndTextFollowsWhereTheWriterStood) {
    // Directly after drawing, "TT0," is pending text and goes out first; after
    // an echoed command it is held back and goes out after the chains.
    EXPECT_EQ(Translate("M0,0 D10,0 TT0 "), "TT0,\nM0,0,D10,0\n");
    EXPECT_EQ(Translate("IN M0,0 D10,0 PG TT0 M0,0 D20,0 "),
              "IN \nM0,0,D10,0\nPG TT0,\nM0,0,D20,0\n");
}

TEST_F(PageTranslation, EverySortMode) {
    // Squares created at x = -30, 20 and 0. From (0,0) the one at 0 comes
    // first; then the Manhattan cost prefers 20 and the biased cost -30.
    const char* text =
        "M-30,0 D-20,0,-20,10,-30,10,-30,0 M20,0 D30,0,30,10,20,10,20,0 M0,0 D10,0,10,10,0,10,0,0";
    const std::string left = "M-30,0,D-20,0,-20,10,-30,10,-30,0\n";
    const std::string right = "M20,0,D30,0,30,10,20,10,20,0\n";
    const std::string middle = "M0,0,D10,0,10,10,0,10,0,0\n";
    const std::string created = left + right + middle;
    const std::string manhattan = middle + right + left;
    const std::string biased = middle + left + right;
    const std::string expected[] = {created,   manhattan, biased,    manhattan, created,
                                    manhattan, biased,    manhattan, created,   manhattan};
    for (int32_t mode = 0; mode < 10; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Translate(text, mode), expected[mode]);
    }
}

TEST_F(PageTranslation, SquaresInSquaresInnerFirst) {
    const char* text =
        "M0,0 D100,0,100,100,0,100,0,0 M40,40 D60,40,60,60,40,60,40,40 "
        "M20,20 D80,20,80,80,20,80,20,20";
    EXPECT_EQ(Translate(text, 1),
              "M40,40,D60,40,60,60,40,60,40,40\n"
              "M20,20,D80,20,80,80,20,80,20,20\n"
              "M0,0,D100,0,100,100,0,100,0,0\n");
    EXPECT_EQ(Translate(text, 0),
              "M0,0,D100,0,100,100,0,100,0,0\n"
              "M40,40,D60,40,60,60,40,60,40,40\n"
              "M20,20,D80,20,80,80,20,80,20,20\n");
}

TEST_F(PageTranslation, FigureInsideACircleIsCutFirst) {
    // The circle's entry (150, 0) is nearer to the origin than the square's
    // (130, 30): only the circle's full box makes the square go first.
    const char* text = "W100,0,50,0,0,3600 M130,30 D130,-30,70,-30,70,30,130,30";
    EXPECT_EQ(Translate(text, 1),
              "M130,30,D130,-30,70,-30,70,30,130,30\n"
              "WP0,150,0,50,0,150,0\n");
}

TEST_F(PageTranslation, PensGroupedOrMixed) {
    const char* text =
        "J2 M0,0 D10,0,10,10,0,10,0,0 J1 M50,0 D60,0,60,10,50,10,50,0 "
        "J2 M100,0 D110,0,110,10,100,10,100,0 J1 M150,0 D160,0,160,10,150,10,150,0";
    EXPECT_EQ(Translate(text, 1),
              "J1 M50,0,D60,0,60,10,50,10,50,0\n"
              "M150,0,D160,0,160,10,150,10,150,0\n"
              "J2 M100,0,D110,0,110,10,100,10,100,0\n"
              "M0,0,D10,0,10,10,0,10,0,0\n");
    EXPECT_EQ(Translate(text, 5),
              "J2 M0,0,D10,0,10,10,0,10,0,0\n"
              "J1 M50,0,D60,0,60,10,50,10,50,0\n"
              "J2 M100,0,D110,0,110,10,100,10,100,0\n"
              "J1 M150,0,D160,0,160,10,150,10,150,0\n");
}

TEST_F(PageTranslation, OpenChainEnteredAtItsNearEndIsReversed) {
    EXPECT_EQ(Translate("M100,100 D100,0,1,0", 1), "M1,0,D100,0,100,100\n");
    EXPECT_EQ(Translate("M100,100 D100,0,1,0", 0), "M100,100,D100,0,1,0\n");
}

TEST_F(PageTranslation, RingEnteredAtItsNearestSegmentWithItsAttributes) {
    // One ring split by a pen-word change (a "D" after a change starts a new
    // segment at each of its points): a later segment starts nearer to the
    // origin, so the cut starts there and the attribute commands follow the
    // segments into their new order.
    const char* text = "M200,200 D100,200,100,100 !1,0 D200,100,200,200";
    EXPECT_EQ(Translate(text, 1),
              "!1,0, M100,100,D200,100\n"
              "D200,200\n"
              "!0,0, D100,200,100,100\n");
    EXPECT_EQ(Translate(text, 0),
              "M200,200,D100,200,100,100\n"
              "!1,0, D200,100\n"
              "D200,200\n");
}

TEST_F(PageTranslation, AttributesReEmittedInTheNewOrder) {
    // The "D" right after the attribute change draws its first line alone.
    const char* text =
        "M100,0 D110,0,110,10,100,10,100,0 L3 B2 \\0,0 Z200,100 M0,0 D10,0 D10,10,0,10,0,0";
    EXPECT_EQ(Translate(text, 1),
              "L3,B2 \\0,0 Z200,100 M0,0,D10,0,10,10,0,10,0,0\n"
              "L0,B0 \\-999.9,-999.9 Z9999.9,9999.9 M100,0,D110,0,110,10,100,10,100,0\n");
    EXPECT_EQ(Translate(text, 0),
              "M100,0,D110,0,110,10,100,10,100,0\n"
              "L3,B2 \\0,0 Z200,100 M0,0,D10,0,10,10,0,10,0,0\n");
}

TEST_F(PageTranslation, ContinuingMarkAt50And70Units) {
    // SamePoint 1 keeps the pieces apart; ordering joins them at 201; SameBlock 6
    // (blockTolerance 61) decides whether the gap is cut across.
    EXPECT_EQ(Translate("M0,0 D100,0 M105,0 D200,0", 0, 6), "M0,0,D100,0\nD200,0\n");
    EXPECT_EQ(Translate("M0,0 D100,0 M107,0 D200,0", 0, 6), "M0,0,D100,0\nM107,0,D200,0\n");
    EXPECT_EQ(Translate("M0,0 D100,0 M107,0 D200,0", 0, 7), "M0,0,D100,0\nD200,0\n");
}

TEST_F(PageTranslation, EllipseArcContinuingFromALine) {
    // A quarter arc (angles in tenths of a degree) that starts where the line
    // ends.
    EXPECT_EQ(Translate("M0,30 D90,30 )0,70,30,20,10,0,900,4.5", 0),
              "M0,30,D90,30\n"
              ")1,70,30,20,10,0,900,4.5\n");
}

TEST_F(PageTranslation, FailedFlushEndsThePage) {
    PageSettings settings;
    settings.failFlush = 1;
    TranslatedPage page = TranslatePage("IN M0,0 D10,0 PG ", settings);
    EXPECT_EQ(page.bytes, "");
    EXPECT_EQ(page.flushLengths, (std::vector<int32_t>{4}));
    EXPECT_EQ(page.emitResults, (std::vector<int32_t>{0}));
}

// Two pages: long lines near the start of the cutting order, with more text
// than a block of their part holds, then squares with pens, line types and a
// window changing among them, so that every part starts from the words of
// the chains before it.
std::string PageToSplit() {
    std::string text = "IN ";
    for (int32_t line = 0; line < 4; ++line) {
        const int32_t y = 500000 + line * 40;
        text += "M1000," + std::to_string(y);
        for (int32_t i = 1; i <= 9000; ++i) {
            text += i % 50 == 1 ? " D" : ",";
            text += std::to_string(1000 + i * 37) + "," + std::to_string(y + i % 7);
        }
        text += " ";
    }
    for (int32_t i = 0; i < 1500; ++i) {
        if (i % 40 == 0) text += "J" + std::to_string(1 + i / 40 % 3) + " ";
        if (i % 55 == 0) text += "L" + std::to_string(i / 55 % 4) + " ";
        if (i % 90 == 0) text += i / 90 % 2 == 0 ? "\\0,0 Z90000,90000 " : "\\-9999,-9999 ";
        const int32_t x = 2000000 + (i * 37 % 300) * 60;
        const int32_t y = 2000000 + (i * 53 % 300) * 60;
        const std::string a = std::to_string(x) + "," + std::to_string(y);
        text += "M" + a + " D" + std::to_string(x + 20) + "," + std::to_string(y) + "," +
                std::to_string(x + 20) + "," + std::to_string(y + 20) + "," + a + " ";
        if (i == 700) text += "PG ";
    }
    return text + "PG ";
}

TEST_F(PageTranslation, SplitWritingSendsWhatOneThreadSends) {
    const std::string text = PageToSplit();
    for (int32_t failFlush : {0, 3, 40}) {
        PageSettings settings;
        settings.failFlush = failFlush;
        SetWorkerLimit(1);
        const TranslatedPage alone = TranslatePage(text, settings);
        SetWorkerLimit(0);
        if (failFlush == 0) {
            ASSERT_GT(alone.bytes.size(), 500000u);
        }
        for (int32_t parts : {2, 5, 8}) {
            SCOPED_TRACE("parts " + std::to_string(parts) + ", failing flush " +
                         std::to_string(failFlush));
            ForcePartsForTests(parts);
            const TranslatedPage split = TranslatePage(text, settings);
            ForcePartsForTests(0);
            EXPECT_TRUE(split.bytes == alone.bytes);
            EXPECT_EQ(split.flushLengths, alone.flushLengths);
            EXPECT_EQ(split.emitResults, alone.emitResults);
        }
    }
}

TEST_F(PageTranslation, FailEveryAllocationInTurn) {
    // Two pages with held-back text: whichever allocation fails, nothing
    // crashes or leaks, and once enough succeed the output is complete.
    const char* text = "IN M0,0 D10,0 PG TT0 M0,0 D20,0 W0,0,5,0,0,3600 PG ";
    const std::string complete = "IN \nM0,0,D10,0\nPG TT0,\nM0,0,D20,0\nWP0,5,0,-5,0,5,0\nPG \n";
    for (int64_t n = 0;; ++n) {
        SCOPED_TRACE(n);
        FailAllocationsAfter(n);
        TranslatedPage page = TranslatePage(text);
        ClearAllocationFailure();
        ResetMonitorState();
        EXPECT_EQ(LiveAllocationCount(), 0);
        if (page.bytes == complete) break;
        ASSERT_LT(n, 100);
    }
}

}  // namespace
