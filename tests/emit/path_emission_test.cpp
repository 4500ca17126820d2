#include "emit/path_emission.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "tests/paths/store_fixture.h"
#include "tests/support/recording.h"

using enum SegmentKind;

namespace {

// Packs two plain numbers, such as a pair of radii or angles, into one word the way a point is
// packed.
PackedPoint Halves(int32_t low, int32_t high) {
    return PackPoint(low, high);
}

// A page after its drawing: the store filled through its own operations, the
// writer in the Drawing phase with nothing pending.
class PathEmission : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        ResetRecordedFlushes();
        FreshStore(10, 60);
        state.output.phase = OutputPhase::Drawing;
    }
    void TearDown() override {
        ClearAllocationFailure();
        ResetMonitorState();
    }

    void Pending(const std::string& text) {
        OutputBuffer& o = state.output;
        std::memcpy(o.start, text.data(), text.size());
        o.count = static_cast<int32_t>(text.size());
        o.writePos = o.start + o.count;
        o.phase = OutputPhase::Prologue;
    }
    // Pending text in the staging buffer and held-back text in the trailer.
    void HeldBack(const std::string& pending, const std::string& held) {
        OutputBuffer& o = state.output;
        Pending(pending);
        o.trailer = static_cast<uint8_t*>(AllocateMemory(256));
        o.trailerCapacity = 256;
        std::memcpy(o.trailer, held.data(), held.size());
        o.savedWritePos = o.writePos;
        o.savedCount = o.count;
        o.count = static_cast<int32_t>(held.size());
        o.writePos = o.trailer + o.count;
        o.phase = OutputPhase::Trailer;
    }
    void WorkedExampleChains() {
        // One chain of three segments, end to end, then one of a single curve.
        RecordLine(1, {P(100, 100), P(200, 100), P(200, 200)});
        Record(ThreePointArc, 1, {P(200, 200), P(250, 287), P(300, 200)});
        RecordLine(1, {P(300, 200), P(300, 100)});
        Record(Bezier, 2, {P(500, 500), P(600, 700), P(800, 700), P(900, 500)});
    }
    const std::string& Sent() { return recordedFlushes.bytes; }
};

const char kWorkedExample[] =
    "J1 M10,10,D20,10,20,20\n"
    "WP1,20,20,25,28.7,30,20\n"
    "D30,10\n"
    "J2 BZ0,50,50,60,70,80,70,90,50\n";

TEST_F(PathEmission, WorkedExample) {
    state.interp.penSelected = true;
    WorkedExampleChains();
    EXPECT_EQ(EmitPage(0), 1);
    EXPECT_EQ(Sent(), kWorkedExample);
    // The four lines are 23, 24, 7 and 31 bytes, sent together in one flush.
    EXPECT_EQ(recordedFlushes.lengths, (std::vector<int32_t>{85}));
    EXPECT_EQ(state.output.phase, OutputPhase::Drawing);
}

TEST_F(PathEmission, WithoutPenSelectionNoJ) {
    WorkedExampleChains();
    EXPECT_EQ(EmitPage(0), 1);
    EXPECT_EQ(Sent(),
              "M10,10,D20,10,20,20\n"
              "WP1,20,20,25,28.7,30,20\n"
              "D30,10\n"
              "BZ0,50,50,60,70,80,70,90,50\n");
}

TEST_F(PathEmission, EllipseArcCircleAndShortPolylines) {
    RecordLine(0, {P(0, 300), P(900, 300)});
    Record(
        EllipseArc, 0,
        {P(900, 300), P(700, 300), Halves(200, 100), Halves(0, 900), Halves(450, 0), P(700, 400)});
    RecordLine(0, {P(-5, -5000), P(-5, -5000)});
    Record(Circle, 0, {P(3000, 0), P(2000, 0), P(3000, 0)});
    RecordLine(0, {P(9000, 9000), P(9005, 9000)});
    RecordLine(0, {P(70000, 0)});
    EXPECT_EQ(EmitPage(0), 1);
    EXPECT_EQ(Sent(),
              "M0,30,D90,30\n"
              ")1,70,30,20,10,0,9,4.5\n"
              "M-0.5,-500,D-0.5,-500\n"
              "WP0,300,0,200,0,300,0\n"
              "M900,900,D900.5,900\n"
              "M7000,0\n");
}

TEST_F(PathEmission, ContinuingPolylineOfOnePoint) {
    // Two one-point moves inside one chain: the second continues and, having
    // a single word, keeps it.
    RecordLine(0, {P(0, 0), P(1000, 0)});
    RecordWithEnds(Polyline, 0, {P(1000, 0)}, P(1000, 0), P(1000, 5000));
    EXPECT_EQ(EmitPage(0), 1);
    EXPECT_EQ(Sent(), "M0,0,D100,0\nD100,0\n");
}

TEST_F(PathEmission, PenSelectionOnlyAtPenChanges) {
    state.interp.penSelected = true;
    RecordLine(0, {P(0, 0), P(10, 0)});
    RecordLine(3, {P(5000, 0), P(5010, 0)});
    RecordLine(3, {P(9000, 0), P(9010, 0)});
    EXPECT_EQ(EmitPage(0), 1);
    EXPECT_EQ(Sent(), "M0,0,D1,0\nJ3 M500,0,D501,0\nM900,0,D901,0\n");
}

TEST_F(PathEmission, EmptyPageSendsNothing) {
    EXPECT_EQ(EmitPage(1), 1);
    EXPECT_TRUE(recordedFlushes.lengths.empty());
}

// The 8 bytes of text and the added newline make the 9 bytes flushed, even with no chains to
// follow.
TEST_F(PathEmission, PendingTextGetsANewlineOfItsOwn) {
    Pending("IN VS10 ");
    EXPECT_EQ(EmitPage(1), 1);
    EXPECT_EQ(Sent(), "IN VS10 \n");
    EXPECT_EQ(recordedFlushes.lengths, (std::vector<int32_t>{9}));
}

TEST_F(PathEmission, PendingTextOf1023BytesIsFlushedByTheByteRule) {
    Pending(std::string(1023, 'x'));
    RecordLine(0, {P(0, 0), P(10, 0)});
    EXPECT_EQ(EmitPage(1), 1);
    EXPECT_EQ(Sent(), std::string(1023, 'x') + "\nM0,0,D1,0\n");
    EXPECT_EQ(recordedFlushes.lengths, (std::vector<int32_t>{1024, 0, 10}));
}

TEST_F(PathEmission, HeldBackTextGoesOutAfterTheChains) {
    HeldBack("IN ", "PG ");
    RecordLine(0, {P(0, 0), P(10, 0)});
    EXPECT_EQ(EmitPage(1), 1);
    EXPECT_EQ(Sent(), "IN \nM0,0,D1,0\nPG \n");
    EXPECT_EQ(recordedFlushes.lengths, (std::vector<int32_t>{4, 10, 4}));
}

TEST_F(PathEmission, HeldBackTextWithNothingPending) {
    HeldBack("", "TT0,");
    EXPECT_EQ(EmitPage(1), 1);
    EXPECT_EQ(Sent(), "TT0,\n");
}

TEST_F(PathEmission, FullTrailerSendsItsNewlineApart) {
    HeldBack("", "PG ");
    // The capacity equals the length of "PG ", leaving no room to append the newline in place.
    state.output.trailerCapacity = 3;
    EXPECT_EQ(EmitPage(1), 1);
    EXPECT_EQ(Sent(), "PG \n");
    EXPECT_EQ(recordedFlushes.lengths, (std::vector<int32_t>{3, 1}));
}

TEST_F(PathEmission, FullStagingBuffersAreFlushedAt1024Bytes) {
    // 200 rings of "M100,0,D100,0\n" (14 bytes each) = 2800 bytes; rings are
    // never joined.
    for (int32_t i = 0; i < 200; ++i) {
        RecordLine(0, {P(1000, 0), P(1000, 0)});
    }
    EXPECT_EQ(EmitPage(0), 1);
    EXPECT_EQ(recordedFlushes.lengths, (std::vector<int32_t>{1024, 1024, 752}));
    EXPECT_EQ(Sent().substr(0, 28), "M100,0,D100,0\nM100,0,D100,0\n");
}

TEST_F(PathEmission, FailedPendingFlushSendsNothingElse) {
    HeldBack("IN ", "PG ");
    RecordLine(0, {P(0, 0), P(10, 0)});
    recordedFlushes.failFlush = 1;
    EXPECT_EQ(EmitPage(1), 0);
    EXPECT_EQ(recordedFlushes.lengths, (std::vector<int32_t>{4}));
}

TEST_F(PathEmission, WriteFailureStopsAfterTheChain) {
    // The first chain alone fills more than one buffer.
    std::vector<PackedPoint> big{P(0, 0)};
    for (int32_t i = 1; i < 200; ++i) big.push_back(P(1000 + i, 1000));
    RecordLine(0, big);
    RecordLine(0, {P(90000, 0), P(90010, 0)});
    HeldBack("", "PG ");
    recordedFlushes.failFlush = 1;
    EXPECT_EQ(EmitPage(0), 0);
    // Only the failed 1024-byte flush: the rest of the chain is written into
    // the buffer, then the page ends with nothing further sent.
    EXPECT_EQ(recordedFlushes.lengths, (std::vector<int32_t>{1024}));
    EXPECT_TRUE(state.output.writeFailed);
}

TEST_F(PathEmission, FailureWhileThePageWasReadDoesNotStopItsOutput) {
    RecordLine(0, {P(0, 0), P(10, 0)});
    RecordLine(0, {P(5000, 0), P(5010, 0)});
    state.output.writeFailed = true;  // an echo's flush failed before the page end
    EXPECT_EQ(EmitPage(0), 1);
    EXPECT_EQ(Sent(), "M0,0,D1,0\nM500,0,D501,0\n");
}

TEST_F(PathEmission, FailedFinalFlushKeepsTheTrailerBack) {
    HeldBack("", "PG ");
    RecordLine(0, {P(0, 0), P(10, 0)});
    recordedFlushes.failFlush = 1;
    EXPECT_EQ(EmitPage(0), 0);
    EXPECT_EQ(recordedFlushes.lengths, (std::vector<int32_t>{10}));
}

TEST_F(PathEmission, FailedTrailerFlushGivesZero) {
    HeldBack("", "PG ");
    RecordLine(0, {P(0, 0), P(10, 0)});
    recordedFlushes.failFlush = 2;
    EXPECT_EQ(EmitPage(0), 0);
}

TEST_F(PathEmission, FailedOrderingStillSendsTheTexts) {
    HeldBack("IN ", "PG ");
    RecordLine(0, {P(0, 0), P(10, 0)});
    state.store.segmentCapacity = state.store.segmentCount;  // closing needs a new slot
    FailAllocationsAfter(0);
    EXPECT_EQ(EmitPage(1), 1);
    EXPECT_EQ(Sent(), "IN \nPG \n");
}

TEST_F(PathEmission, AttributesAreWrittenFromTheResetOn) {
    // Words left over from the page's reading do not count as written.
    state.interp.lastPenWord = 0x00050000u;
    state.interp.lastLineTypeWord = 0x03000032u;
    state.interp.lastWindowLow = WindowCorner{0, 0};
    Record(Polyline, 0, {P(0, 0), P(10, 0)}, {0x00050000u, 0x03000032u, 0});
    Record(Polyline, 0, {P(5000, 0), P(5010, 0)}, {0, kNoLineTypeWord, 0});
    EXPECT_EQ(EmitPage(0), 1);
    EXPECT_EQ(Sent(), "!5,0, L3,B5 M0,0,D1,0\n!0,0, L0,B0 M500,0,D501,0\n");
    EXPECT_EQ(state.interp.windowLow.x, -9999);
    EXPECT_EQ(state.interp.windowHigh.y, 99999);
}

}  // namespace
