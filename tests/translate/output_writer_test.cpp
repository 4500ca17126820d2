#include "translate/output_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"
#include "tests/support/recording.h"

namespace {

class OutputWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        ClearAllocationFailure();
        ResetRecordedFlushes();
    }
    void TearDown() override {
        ClearAllocationFailure();
        ResetMonitorState();
    }
    static std::string Staged() {
        return std::string(reinterpret_cast<const char*>(state.output.start),
                           static_cast<size_t>(state.output.count));
    }
    static std::string Number(int32_t value, int32_t scale) {
        ResetMonitorState();
        WriteNumber(value, scale);
        return Staged();
    }
    // The same text as put down in place by emission's pieces.
    static std::string Put(int32_t value, int32_t scale) {
        uint8_t text[kMaxNumberChars + 8];
        const uint8_t* end = PutNumber(text, value, scale);
        EXPECT_LE(end - text, kMaxNumberChars);
        return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(end - text));
    }
    static std::string PutInTenths(int32_t value) {
        uint8_t text[kMaxNumberChars + 8];
        const uint8_t* end = PutTenths(text, value);
        EXPECT_LE(end - text, kMaxNumberChars);
        return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(end - text));
    }
};

struct NumberCase {
    int32_t value;
    const char* plain;
    const char* tenths;
    const char* hundredths;
};

TEST_F(OutputWriterTest, WriteNumberTable) {
    const NumberCase cases[] = {
        {0, "0", "0", "0"},
        {5, "5", "0.5", "0.05"},
        {12, "12", "1.2", "0.12"},
        {123, "123", "12.3", "1.23"},
        {120, "120", "12", "1.2"},
        {1203, "1203", "120.3", "12.03"},
        {-7, "-7", "-0.7", "-0.07"},
        {100000, "100000", "10000", "1000"},
        {1230, "1230", "123", "12.3"},
        {9999999, "9999999", "999999.9", "99999.99"},
        {10000000, "10000000", "1000000", "100000"},
        {123456789, "123456789", "12345678.9", "1234567.89"},
        {2147483647, "2147483647", "214748364.7", "21474836.47"},
        {-2147483647 - 1, "-2147483648", "-214748364.8", "-21474836.48"},
        {-99990, "-99990", "-9999", "-999.9"},
    };
    for (const NumberCase& c : cases) {
        EXPECT_EQ(Number(c.value, 0), c.plain) << c.value;
        EXPECT_EQ(Number(c.value, 10), c.tenths) << c.value;
        EXPECT_EQ(Number(c.value, 100), c.hundredths) << c.value;
        EXPECT_EQ(Put(c.value, 0), c.plain) << c.value;
        EXPECT_EQ(Put(c.value, 10), c.tenths) << c.value;
        EXPECT_EQ(Put(c.value, 100), c.hundredths) << c.value;
        EXPECT_EQ(PutInTenths(c.value), c.tenths) << c.value;
    }
}

// The text of WriteNumber, by a plain model: the integer part, then the fraction
// with its leading zeros and without its trailing ones.
std::string ModelNumber(int32_t value, int32_t scale) {
    // 64 bits, so that negating the smallest int32_t does not overflow.
    int64_t v = value;
    std::string s = v < 0 ? "-" : "";
    if (v < 0) v = -v;
    if (scale == 0) return s + std::to_string(v);
    s += std::to_string(v / scale);
    // Adding scale puts a 1 in front that keeps the leading zeros and is then cut off: 5 at scale
    // 100 gives 105 and then "05". 120 at scale 10 gives 10, then "0", and ends up empty.
    std::string fraction = std::to_string(v % scale + scale).substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return fraction.empty() ? s : s + "." + fraction;
}

// PutTenths has a branch per digit count: every count, both signs, with and
// without a tenth, at the edges of each count, against WriteNumber's text.
TEST_F(OutputWriterTest, TenthsPutInPlaceAreWriteNumbersText) {
    std::mt19937 rng(11);
    std::vector<int32_t> values = {0, 1, 9, 10, 11, 99, 100, 101, 999, 1000, 1001};
    for (int64_t edge = 10; edge <= 10000000000; edge *= 10) {
        for (int64_t d = -11; d <= 11; ++d) {
            const int64_t v = edge + d;
            if (v >= 0 && v <= INT32_MAX) values.push_back(static_cast<int32_t>(v));
        }
    }
    for (int i = 0; i < 20000; ++i) values.push_back(static_cast<int32_t>(rng() >> (rng() % 32)));
    values.push_back(INT32_MAX);
    for (int32_t v : values) {
        for (int32_t value : {v, v == INT32_MAX ? INT32_MIN : -v}) {
            const std::string expected = Number(value, 10);
            ASSERT_EQ(PutInTenths(value), expected) << value;
            ASSERT_EQ(Put(value, 10), expected) << value;
        }
    }
}

// Numbers and echoes are appended in runs; wherever the flush point falls in
// them, the port gets exact 1024-byte buffers of the text character by character.
TEST_F(OutputWriterTest, TextAcrossTheFlushPointIsCutAtExactly1024Bytes) {
    std::mt19937 rng(3);
    const uint8_t pa[3] = {'P', 'A', 0};
    std::vector<int32_t> params(2000);
    for (int32_t& p : params) p = static_cast<int32_t>(rng());
    for (int lead = 1000; lead <= 1024; ++lead) {
        ResetMonitorState();
        ResetRecordedFlushes();
        std::string expected(static_cast<size_t>(lead), 'a');
        for (int i = 0; i < lead; ++i) WriteChar('a');
        for (int i = 0; i < 300; ++i) {
            const auto value = static_cast<int32_t>(rng() >> (1 + rng() % 31));
            const int32_t scale = std::vector<int32_t>{0, 10, 100}[rng() % 3];
            const int32_t signedValue = rng() % 2 == 0 ? value : -value;
            WriteNumber(signedValue, scale);
            expected += ModelNumber(signedValue, scale);
            // A piece as emission puts it down: in place when the buffer has
            // room for its longest text, else through the rule.
            if (uint8_t* at = ReserveText(kMaxNumberChars + 1)) {
                *at = ',';
                CommitText(PutTenths(at + 1, signedValue));
            } else {
                uint8_t text[kMaxNumberChars + 1] = {','};
                WriteBytes(text, static_cast<int32_t>(PutTenths(text + 1, signedValue) - text));
            }
            expected += "," + ModelNumber(signedValue, 10);
            if (i % 50 == 0) {
                const auto count = static_cast<int32_t>(rng() % params.size());
                EchoCommand(pa, params.data(), count);
                expected += "PA";
                for (int32_t k = 0; k < count; ++k)
                    expected += (k > 0 ? "," : "") + std::to_string(params[k] / 10);
                expected += " ";
            }
        }
        for (int32_t length : recordedFlushes.lengths) ASSERT_EQ(length, 1024) << lead;
        ASSERT_EQ(recordedFlushes.bytes + Staged(), expected) << lead;
    }
}

// A held-back echo longer than the trailer's room grows it within the echo.
TEST_F(OutputWriterTest, ALongEchoAfterDrawingIsHeldBackWhole) {
    EnterDrawing();
    const uint8_t pa[3] = {'P', 'A', 0};
    std::vector<int32_t> params;
    std::string expected = "PA";
    for (int32_t i = 0; i < 2000; ++i) {
        params.push_back(-i * 12345);
        expected += (i > 0 ? "," : "") + std::to_string(-i * 12345 / 10);
    }
    expected += " ";
    EchoCommand(pa, params.data(), 2000);
    EXPECT_TRUE(recordedFlushes.lengths.empty());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(state.output.trailer),
                          static_cast<size_t>(state.output.count)),
              expected);
    EXPECT_GT(state.output.trailerCapacity, state.output.count);
}

TEST_F(OutputWriterTest, TheBufferIsFlushedWholeWhenItFills) {
    for (int i = 0; i < 1023; ++i) WriteChar('a');
    EXPECT_TRUE(recordedFlushes.lengths.empty());
    // The 1024th byte triggers the flush itself; it does not wait for the write after it.
    WriteChar('b');
    ASSERT_EQ(recordedFlushes.lengths, std::vector<int32_t>{1024});
    EXPECT_EQ(recordedFlushes.bytes, std::string(1023, 'a') + "b");
    EXPECT_EQ(state.output.count, 0);
    EXPECT_EQ(state.output.writePos, state.output.start);
    WriteChar('c');
    EXPECT_EQ(Staged(), "c");
    EXPECT_FALSE(state.output.writeFailed);
}

TEST_F(OutputWriterTest, AFailedFlushIsRecordedAndTheBufferStillEmptied) {
    // Makes the first flush fail. Its bytes are lost, but the buffer starts again from empty, so
    // the second 1024 bytes go out whole.
    recordedFlushes.failFlush = 1;
    for (int i = 0; i < 1024; ++i) WriteChar('a');
    EXPECT_TRUE(state.output.writeFailed);
    EXPECT_EQ(state.output.count, 0);
    EXPECT_EQ(recordedFlushes.bytes, "");
    for (int i = 0; i < 1024; ++i) WriteChar('b');
    EXPECT_EQ(recordedFlushes.bytes, std::string(1024, 'b'));
}

// A code is two bytes and a zero; "H" has a zero in second place already. Each echo ends in a
// space, even without parameters, and -19 is cut toward zero to -1.
TEST_F(OutputWriterTest, EchoWritesIntegerPartsOfTheParameters) {
    const uint8_t pa[3] = {'P', 'A', 0};
    const int32_t params[] = {15, 27, -19, -2147483647 - 1};
    EchoCommand(pa, params, 2);
    const uint8_t h[3] = {'H', 0, 0};
    EchoCommand(h, params, 0);
    EchoCommand(pa, params + 2, 2);
    EXPECT_EQ(Staged(), "PA1,2 H PA-1,-214748364 ");
}

TEST_F(OutputWriterTest, EchoesAfterDrawingAreHeldBackAndDroppedByTheNextDrawing) {
    const uint8_t pa[3] = {'P', 'A', 0};
    const int32_t params[] = {10};
    EchoCommand(pa, params, 1);
    EnterDrawing();
    EchoCommand(pa, params, 1);
    EchoCommand(pa, params, 1);
    EXPECT_EQ(state.output.phase, OutputPhase::Trailer);
    // These are the 4 bytes of the staged "PA1 ". The next EnterDrawing puts them back in count,
    // so the "x" lands right behind them.
    EXPECT_EQ(state.output.savedCount, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(state.output.trailer), 8), "PA1 PA1 ");
    EnterDrawing();
    EXPECT_EQ(state.output.phase, OutputPhase::Drawing);
    EXPECT_EQ(Staged(), "PA1 ");
    EchoCommand(pa, params, 1);
    EnterDrawing();
    WriteChar('x');
    EXPECT_EQ(Staged(), "PA1 x");
}

TEST_F(OutputWriterTest, TheTrailerGrowsAndNeverFlushes) {
    EnterDrawing();
    const uint8_t x[3] = {'X', 0, 0};
    for (int i = 0; i < 700; ++i) EchoCommand(x, nullptr, 0);  // 1400 bytes held back
    EXPECT_TRUE(recordedFlushes.lengths.empty());
    EXPECT_EQ(state.output.count, 1400);
    // One byte stays free after the text for the newline of the page's output.
    EXPECT_GT(state.output.trailerCapacity, 1400);
    std::string held(reinterpret_cast<char*>(state.output.trailer), 1400);
    std::string expected;
    for (int i = 0; i < 700; ++i) expected += "X ";
    EXPECT_EQ(held, expected);
}

// The first echo after drawing needs a trailer to be allocated. When that fails, the phase stays
// Drawing and the staged "d" is untouched.
TEST_F(OutputWriterTest, WithNoTrailerTheEchoAfterDrawingIsDropped) {
    EnterDrawing();
    WriteChar('d');
    FailAllocationsAfter(0);
    const uint8_t x[3] = {'X', 0, 0};
    EchoCommand(x, nullptr, 0);
    EXPECT_EQ(state.output.phase, OutputPhase::Drawing);
    EXPECT_EQ(Staged(), "d");
}

// An echo is held back whole or not at all: a cut one would run into the next.
TEST_F(OutputWriterTest, AFullTrailerKeepsWhatItHoldsWhenItCannotGrow) {
    EnterDrawing();
    const uint8_t x[3] = {'X', 0, 0};
    // These leave 2 of 256 bytes free. One more echo would use up the byte kept free after the
    // text, so the trailer has to grow first.
    for (int i = 0; i < 127; ++i) EchoCommand(x, nullptr, 0);  // 254 bytes
    FailAllocationsAfter(0);
    EchoCommand(x, nullptr, 0);
    EchoCommand(x, nullptr, 0);
    EXPECT_EQ(state.output.count, 254);
    EXPECT_EQ(state.output.trailerCapacity, 256);
    ClearAllocationFailure();
    const uint8_t pa[3] = {'P', 'A', 0};
    const int32_t params[] = {10, -25};
    // The new echo follows the 254 bytes directly, which shows that the two dropped ones left
    // nothing behind.
    EchoCommand(pa, params, 2);
    std::string expected;
    for (int i = 0; i < 127; ++i) expected += "X ";
    expected += "PA1,-2 ";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(state.output.trailer),
                          static_cast<size_t>(state.output.count)),
              expected);
}

}  // namespace
