#include "translate/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/memory.h"
#include "common/monitor_state.h"

namespace {

// Borrows the string's buffer, so the string must stay alive and unchanged until its write has
// been read and KeepUnfinished has run.
const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Letters that are zero are left out, so a one-letter command reads "D:10" and one without
// parameters "PA:". The numbers are the scaled integers, not the text of the job.
std::string Format(const uint8_t letters[3], const int32_t* params, int32_t count) {
    std::string s;
    if (letters[0] != 0) s += static_cast<char>(letters[0]);
    if (letters[1] != 0) s += static_cast<char>(letters[1]);
    s += ":";
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) s += ",";
        s += std::to_string(params[i]);
    }
    return s;
}

void ReadOut(std::vector<std::string>& out) {
    for (;;) {
        const int32_t n = ReadCommand(state.reader.letters, state.reader.params);
        if (n < 0) return;
        out.push_back(Format(state.reader.letters, state.reader.params, n));
    }
}

// The commands each write delivers; with finalRead, the carried bytes are then
// read as the job's final data.
std::vector<std::vector<std::string>> Tokens(const std::vector<std::string>& writes,
                                             bool finalRead = false) {
    ResetMonitorState();
    std::vector<std::vector<std::string>> perWrite;
    for (const std::string& w : writes) {
        // Added before reading, so a write that completes no command still has its empty entry and
        // the position in the result tells which write delivered what.
        perWrite.emplace_back();
        BeginWrite(Bytes(w), static_cast<int32_t>(w.size()));
        ReadOut(perWrite.back());
        // Runs after the last ReadCommand and before the next BeginWrite, while the bytes of this
        // write can still be reached.
        EXPECT_EQ(KeepUnfinished(), 0);
    }
    if (finalRead) {
        perWrite.emplace_back();
        // False means that nothing was carried; the entry for the final read then stays empty.
        if (BeginFinalData()) ReadOut(perWrite.back());
    }
    return perWrite;
}

// Drops the division into writes, since a cut may move a command to a later write without changing
// it. This is the form in which split and whole input are compared.
std::vector<std::string> All(const std::vector<std::string>& writes) {
    std::vector<std::string> all;
    for (const auto& w : Tokens(writes, true)) all.insert(all.end(), w.begin(), w.end());
    return all;
}

class TokenizerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        ClearAllocationFailure();
    }
    // Clears the failure here too, so a test that stops at an assertion while allocations are set
    // to fail does not pass that on to the next.
    void TearDown() override {
        ClearAllocationFailure();
        ResetMonitorState();
    }
};

struct ValueCase {
    const char* text;
    int32_t value;
};

// The digit after the tenths alone decides the rounding: 12.34 gives 123 and 12.35 gives 124.
// 0.04999... gives 0, because it is not first rounded to 0.05, which would give 1.
TEST_F(TokenizerTest, FixedPointValuesRoundToTheNearestTenthHalvesUp) {
    const ValueCase cases[] = {
        {"12", 120},
        {"12.34", 123},
        {"12.35", 124},
        {"12.25", 123},
        {"-12.5", -125},
        {".5", 5},
        {"0.05", 1},
        {"0.04", 0},
        {"1.", 10},
        {"-", 0},
        {"007", 70},
        {"0.0499999999999999999999", 0},
        {"0.05000000000000000000001", 1},
        // Beyond the int32 range the value saturates.
        {"214748364.7", 2147483647},
        {"214748364.8", 2147483647},
        {"99999999999999999999999", 2147483647},
        {"-214748364.8", -2147483648},
        {"-99999999999999999999999.9", -2147483648},
    };
    for (const ValueCase& c : cases) {
        ResetMonitorState();
        // The blank ends the number but not the command, as another parameter could follow. The
        // command comes out through the final read in All.
        const std::string text = std::string("D") + c.text + " ";
        EXPECT_EQ(All({text}), std::vector<std::string>{"D:" + std::to_string(c.value)}) << c.text;
    }
}

TEST_F(TokenizerTest, AngleParametersAreScaledByHundred) {
    const std::pair<const char*, const char*> cases[] = {
        {"W0,0,100,100,0,3600 ", "W:0,0,1000,1000,0,360000"},
        {"W1,2,3,4,5.55,6.555 ", "W:10,20,30,40,555,656"},
        {")1,2,3,4,5,6,7,8.5 ", "):10,20,30,40,50,600,700,850"},
        {"W0,0,0,0,21474836.48,-21474836.49 ", "W:0,0,0,0,2147483647,-2147483648"},
        // Bare numbers that follow are read in tenths, whatever the letter.
        {"W0,0,0,0,1,1 ,7 ", "W:0,0,0,0,100,100|W:70"},
    };
    for (const auto& [text, expected] : cases) {
        ResetMonitorState();
        // Several commands are joined by "|" so that one expected string can hold them.
        std::string joined;
        for (const std::string& s : All({text})) joined += (joined.empty() ? "" : "|") + s;
        EXPECT_EQ(joined, expected) << text;
    }
}

// A comma where a number is due, or after a blank, ends the command, and the numbers behind it
// start another with the same letters: "M1,1,,5,5" gives two M commands and "D1 ,2" two D
// commands. \x03 ends a command as well, while \x01 and \x02 are passed over. A second minus
// starts a new number, so "D--5" gives 0 and then -50. Letters pair up as they come, which makes
// ";SP1" the commands ";S" and "P".
TEST_F(TokenizerTest, CommandBoundariesAndSeparators) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"D1,2 3,4 ", {"D:10,20,30,40"}},
        {"D1, 2 ", {"D:10,20"}},
        {"D1 ,2 ", {"D:10", "D:20"}},
        {"M1,1,,5,5 ", {"M:10,10", "M:50,50"}},
        {"D100,100M5,5 ", {"D:1000,1000", "M:50,50"}},
        {"TT0\x03PA1 ", {"TT:0", "PA:10"}},
        {"HM100 ", {"HM:1000"}},
        {"A[5 A`1 ", {"A[:50", "A`:10"}},
        {"D+1,+-2 ", {"D:10,-20"}},
        {"D1\x03 2 ", {"D:10", "D:20"}},
        {"D1\x01\x02 2 ", {"D:10,20"}},
        {"PA,5 ", {"PA:", "PA:50"}},
        {"D--5 ", {"D:0", "D:-50"}},
        {"IN;SP1; ", {"IN:", ";S:", "P:10", ";:"}},
        // Bytes 0x80-0xFF are read like control bytes: skipped, or a separator.
        {"\xff"
         "D1\x80"
         "2\xfe ",
         {"D:10,20"}},
        {"D\x90 1 ", {"D:10"}},
    };
    for (const auto& [text, expected] : cases) {
        ResetMonitorState();
        EXPECT_EQ(All({text}), expected) << text;
    }
}

// A command that lies in one buffer with the byte after it is scanned in place;
// one cut anywhere sends it through the byte-wise reading across the join. Both
// must deliver the same commands.
TEST_F(TokenizerTest, CommandsReadInPlaceAndAcrossWritesAlike) {
    std::vector<std::string> texts = {
        "D12.34,12.35,12.25,-12.5,.5,0.05,0.04,1.,-,007 ",
        "D0.0499999999999999999999,0.05000000000000000000001,0.949,0.95,0.951,9.9999 ",
        "W0,0,0,0,0.004,0.005,0.0049999,0.99499999999,0.995,12.3456789 ",
        ")1,2,3,4,5,6.005,6.0149,6.015000000001 ",
        "D214748364.7,214748364.8,99999999999999999999999,-214748364.8 ",
        "W0,0,0,0,21474836.48,-21474836.49,21474836.475 ",
        "D1,2 3,4 D1 ,2 M1,1,,5,5 D100,100M5,5 TT0\x03PA1 HM100 A[5 A`1 ",
        "D+1,+-2 D1\x03 2 D1\x01\x02 2 PA,5 D--5 IN;SP1; ",
        "\xff"
        "D1\x80"
        "2\xfe D\x90 1 .5 ..5 -.5 ",
    };
    // 2003 parameters, three more than one command holds, so the cuts also meet the continued
    // command.
    std::string list = "PA";
    for (int i = 0; i < 2003; ++i)
        list += std::to_string(i * 7) + "." + std::to_string(i % 10) + ",";
    texts.push_back(list + "\x03");
    for (const std::string& text : texts) {
        const std::vector<std::string> whole = All({text});
        // Texts of up to 100 bytes are cut at every position and then sent byte by byte. Longer
        // ones are cut at every 97th byte only, and the bytewise pass is left out to save time.
        for (size_t cut = 1; cut<text.size(); cut += text.size()> 100 ? 97 : 1) {
            ResetMonitorState();
            EXPECT_EQ(All({text.substr(0, cut), text.substr(cut)}), whole) << text << " @" << cut;
        }
        if (text.size() > 100) continue;
        ResetMonitorState();
        std::vector<std::string> bytes;
        for (char c : text) bytes.emplace_back(1, c);
        EXPECT_EQ(All(bytes), whole) << text;
    }
}

// After the reset there are no letters that bare numbers could belong to, so "5,5 -1" yields
// nothing, not even an empty command.
TEST_F(TokenizerTest, NumbersBeforeAnyLetterAreSkipped) {
    EXPECT_EQ(All({"5,5 -1 D1 2 "}), (std::vector<std::string>{"D:10,20"}));
}

// \x03 completes PA1 within its own write. The letters stay in the reader's state, so "2,3" in the
// next write becomes a second PA command.
TEST_F(TokenizerTest, LettersCarryOverToBareNumbersOfALaterWrite) {
    EXPECT_EQ(Tokens({"PA1\x03", "2,3\x03"}),
              (std::vector<std::vector<std::string>>{{"PA:10"}, {"PA:20,30"}}));
}

TEST_F(TokenizerTest, AnUnfinishedCommandIsDeliveredWholeWhenTheStreamGoesOn) {
    using Writes = std::vector<std::vector<std::string>>;
    // The semicolon closes the D command and begins one of its own. That one is still unfinished
    // and does not show, as there is no final read here.
    EXPECT_EQ(Tokens({"D100,2", "00;"}), (Writes{{}, {"D:1000,2000"}}));
    EXPECT_EQ(Tokens({"D100", ",200;"}), (Writes{{}, {"D:1000,2000"}}));
    EXPECT_EQ(Tokens({"D100,", "200;"}), (Writes{{}, {"D:1000,2000"}}));
    EXPECT_EQ(Tokens({"W0,0,100,100,0,360.", "5;"}), (Writes{{}, {"W:0,0,1000,1000,0,36050"}}));
    // After a separator another parameter may follow: still unfinished.
    EXPECT_EQ(Tokens({"D100,2", "00 "}), (Writes{{}, {}}));
    EXPECT_EQ(Tokens({"T", "T0,"}), (Writes{{}, {}}));
    // Only the letter P proves that no further parameter follows "T", "T0,", so TT comes out with
    // the third write.
    EXPECT_EQ(Tokens({"T", "T0,", "P"}), (Writes{{}, {}, {"TT:0"}}));
    // A command spread over three writes.
    EXPECT_EQ(Tokens({"D1", "2", "3\x03"}), (Writes{{}, {}, {"D:1230"}}));
}

// With the stream at its end nothing more can follow, so whatever is pending counts as complete:
// "360." is 360 degrees in hundredths, 36000, and a letter alone is a command without parameters.
TEST_F(TokenizerTest, TheFinalReadCompletesTheLastNumberAndCommand) {
    using Writes = std::vector<std::vector<std::string>>;
    EXPECT_EQ(Tokens({"D100,2", "00"}, true), (Writes{{}, {}, {"D:1000,2000"}}));
    EXPECT_EQ(Tokens({"T", "T0"}, true), (Writes{{}, {}, {"TT:0"}}));
    EXPECT_EQ(Tokens({"W0,0,100,100,0,360."}, true), (Writes{{}, {"W:0,0,1000,1000,0,36000"}}));
    EXPECT_EQ(Tokens({"PA"}, true), (Writes{{}, {"PA:"}}));
    EXPECT_EQ(Tokens({"P"}, true), (Writes{{}, {"P:"}}));
    EXPECT_EQ(Tokens({"D1,"}, true), (Writes{{}, {"D:10"}}));
}

TEST_F(TokenizerTest, OnlySeparatorsLeaveNothingCarried) {
    const std::string text = " ,+\x03\x01\xff ";
    BeginWrite(Bytes(text), static_cast<int32_t>(text.size()));
    EXPECT_EQ(ReadCommand(state.reader.letters, state.reader.params), -1);
    EXPECT_EQ(state.reader.pendingStart, nullptr);
    EXPECT_EQ(KeepUnfinished(), 0);
    EXPECT_EQ(state.reader.pendingStart, nullptr);
    EXPECT_FALSE(BeginFinalData());
}

TEST_F(TokenizerTest, LongParameterListsContinueAsFurtherCommandsInTenths) {
    std::string text = "D";
    for (int i = 1; i <= 2001; ++i) text += std::to_string(i) + ",";
    text += "\x03";
    std::vector<std::string> commands;
    BeginWrite(Bytes(text), static_cast<int32_t>(text.size()));
    std::vector<int32_t> counts;
    int32_t n;
    while ((n = ReadCommand(state.reader.letters, state.reader.params)) >= 0) {
        counts.push_back(n);
        if (counts.size() == 1) {
            EXPECT_EQ(state.reader.params[0], 10);
            EXPECT_EQ(state.reader.params[1999], 20000);
        } else {
            EXPECT_EQ(state.reader.params[0], 20010);
        }
        EXPECT_EQ(state.reader.letters[0], 'D');
    }
    EXPECT_EQ(counts, (std::vector<int32_t>{2000, 1}));
}

// The second decimal, a 4, has already settled the rounding to 4 tenths, so the 5 arriving after
// 70000 digits cannot change it. The digits need not be kept, and the carry stays at its first
// size.
TEST_F(TokenizerTest, ACommandLongerThanTheCarryIsCarriedShort) {
    const std::string text = "D7,0." + std::string(70000, '4');
    const auto perWrite = Tokens({text, "5\x03"});
    EXPECT_EQ(perWrite, (std::vector<std::vector<std::string>>{{}, {"D:70,4"}}));
    EXPECT_EQ(state.reader.carryCapacity, kCarryInitialBytes);
}

// The writes in which a long input arrives: one byte at a time, a few odd
// sizes, and random sizes of up to 5000 bytes.
std::vector<std::vector<std::string>> Splits(const std::string& text) {
    std::vector<std::vector<std::string>> splits;
    const size_t sizes[] = {1, 2, 3, 7, 64, 4093, 65536};
    for (size_t size : sizes) {
        // Long texts skip the one-byte writes, which would mean several hundred thousand writes
        // for a single case.
        if (size == 1 && text.size() > 300000) continue;
        std::vector<std::string> writes;
        for (size_t at = 0; at < text.size(); at += size) writes.push_back(text.substr(at, size));
        splits.push_back(writes);
    }
    uint32_t seed = 12345;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::string> writes;
        for (size_t at = 0; at < text.size();) {
            // A small generator with a fixed start gives the same sizes in every run; the unsigned
            // product wraps by definition. The low eight bits are shifted out because they repeat
            // after short periods. The seed runs on from round to round, so the three splits
            // differ.
            seed = seed * 1103515245u + 12345u;
            const size_t n = 1 + (seed >> 8) % 5000;
            writes.push_back(text.substr(at, n));
            at += n;
        }
        splits.push_back(writes);
    }
    return splits;
}

// Numbers, and blanks between parameters, far longer than the carry: in any
// writes they read as when read whole, to the value and the rounding.
TEST_F(TokenizerTest, HugeNumbersReadAlikeWholeAndInManyWrites) {
    const std::string ones(200000, '1');
    const std::string zeros(200000, '0');
    const std::string nines(200000, '9');
    const std::string blanks(200000, ' ');
    // The filler is placed where it must not matter: zeros before a number do not count towards
    // saturation, nines after 0.04 do not lift it to 0.1, and blanks before a parameter do not end
    // the list. Where blanks do matter they keep their meaning at this length: between P and A
    // they make two commands.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"D" + ones + ",5 ", {"D:2147483647,50"}},
        {"D-" + ones + "," + zeros + "12.5 ", {"D:-2147483648,125"}},
        {"D" + zeros + "214748364.7," + zeros + "214748364.8 ", {"D:2147483647,2147483647"}},
        {"D0." + zeros + "5 D0.04" + nines + " D0.05" + zeros + "1 ", {"D:0", "D:0", "D:1"}},
        {"D1.04" + nines + ",1.05" + zeros + ",-.95" + ones + " ", {"D:10,11,-10"}},
        {"W0,0,0,0,0.004" + nines + ",0.005" + zeros + " ", {"W:0,0,0,0,0,1"}},
        {"W1,2,3,4,21474836.47" + nines + ",-21474836.48" + ones + " ",
         {"W:10,20,30,40,2147483647,-2147483648"}},
        {")1,2,3,4,5,6.0149" + nines + ",6.015" + zeros + " ", {"):10,20,30,40,50,601,602"}},
        {"D1," + blanks + "+" + blanks + "2" + blanks + "3 ", {"D:10,20,30"}},
        {"PA" + blanks + "1,2" + blanks + ",3 ", {"PA:10,20", "PA:30"}},
        {"P" + blanks + "A1 ", {"P:", "A:10"}},
        {"D1 " + ones + ".5" + ones + " ", {"D:10,2147483647"}},
        {"TT" + zeros + "0,", {"TT:0"}},
        {"J1 " + ones + " ", {"J:10,2147483647"}},
    };
    for (const auto& [text, expected] : cases) {
        // The first bytes name the case in a failure message, in place of hundreds of thousands of
        // characters.
        const std::string head = text.substr(0, 24);
        ResetMonitorState();
        ASSERT_EQ(All({text}), expected) << head;
        for (const std::vector<std::string>& writes : Splits(text)) {
            ResetMonitorState();
            ASSERT_EQ(All(writes), expected) << head << " in writes of " << writes[0].size();
        }
    }
}

// A command of many parameters with a number far longer than the carry at the
// end: the complete parameters are carried by value, in both scalings, up to
// the last slot before the command is full.
TEST_F(TokenizerTest, LongParameterListsReadAlikeInManyWrites) {
    for (const char* letter : {"PA", "W", ")"}) {
        // A single parameter, the counts just below the limit, and the limit itself.
        for (int32_t count : {1, 1998, 1999, 2000}) {
            std::string text = letter;
            std::string expected = std::string(letter) + ":";
            for (int32_t i = 0; i < count; ++i) {
                const bool angle = (letter[0] == 'W' && i >= 4) || (letter[0] == ')' && i >= 5);
                // Signs alternate and the magnitudes stay below 214748, so neither scaling
                // saturates. For i = 1 the value is -7919 and the text -7919.05 with a little
                // more: PA gives -79191. For i = 5 under W the value is -39595 and the angle
                // -3959505.
                const int32_t value = (i % 2 == 0 ? 1 : -1) * (i * 7919 % 214748);
                text += std::to_string(value) + ".05" + std::string(300, '0') + "1,";
                // Halves round up: x.05 (and a little) is a tenth more, and five
                // hundredths of an angle exactly, either way from zero.
                const int64_t scaled =
                    int64_t{value < 0 ? -value : value} * (angle ? 100 : 10) + (angle ? 5 : 1);
                expected += (i > 0 ? "," : "") + std::to_string(value < 0 ? -scaled : scaled);
            }
            text += "\x03";
            const std::vector<std::string> whole = All({text});
            ASSERT_FALSE(whole.empty());
            // 2000 parameters fill the command before its closing bytes are read, so for that
            // count only the agreement between whole and split input is checked.
            if (count < 2000) {
                ASSERT_EQ(whole, (std::vector<std::string>{expected}));
            }
            for (const std::vector<std::string>& writes : Splits(text)) {
                ResetMonitorState();
                ASSERT_EQ(All(writes), whole) << letter << count << " in " << writes[0].size();
            }
        }
    }
}

// What the carry holds of a command cut in its middle: only the digits of the
// number under way that can still change it. The letters and the complete
// parameters are not read again.
TEST_F(TokenizerTest, TheCarryHoldsOnlyTheDigitsThatCanStillChangeTheNumber) {
    const std::pair<std::string, std::string> cases[] = {
        {"D100,2", "2"},
        {"D1.23456,-20.99,", ""},
        {"PA", ""},
        {"P", ""},
        {"PA" + std::string(40, ' ') + "12", "12"},
        {"W0,0,0,0,1.234,5.678", "5.678"},
        {"D0." + std::string(40, '7'), "0.7777777777777777"},
        {"D0.0000000000000000001", "0.0000000000000000"},
        {"D" + std::string(40, '9'), "9999999999999"},
        {"D-00000000000000000000000000000000000001", "-1"},
        {"D-", "-0"},
        {"D.", "0."},
        {"5,00003.", "3."},
        {"-5" + std::string(40, '5'), "-5555555555555"},
    };
    for (const auto& [text, carried] : cases) {
        ResetMonitorState();
        state.reader.letters[0] = 'Q';
        BeginWrite(Bytes(text), static_cast<int32_t>(text.size()));
        EXPECT_EQ(ReadCommand(state.reader.letters, state.reader.params), -1) << text;
        EXPECT_EQ(KeepUnfinished(), 0);
        ASSERT_NE(state.reader.pendingStart, nullptr) << text;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.reader.pendingStart),
                              static_cast<size_t>(state.reader.pendingLength)),
                  carried);
    }
}

// Read through the reader's own state: a number that never ends, or a run of
// blanks, keeps the carry at its first size and the carried bytes few, write
// after write.
TEST_F(TokenizerTest, TheCarryDoesNotGrowWithANumbersDigits) {
    const std::pair<std::string, std::string> streams[] = {
        {"D1,", "1234567890"},
        {"D1,-0.", "9876543210"},
        {"W1,2,3,4,", "       +  "},
        {"PA ", "00000000000"},
    };
    for (const auto& [start, repeated] : streams) {
        ResetMonitorState();
        std::string write = start;
        while (write.size() < 4000) write += repeated;
        for (int n = 0; n < 2000; ++n) {
            BeginWrite(Bytes(write), static_cast<int32_t>(write.size()));
            ASSERT_EQ(ReadCommand(state.reader.letters, state.reader.params), -1);
            ASSERT_EQ(KeepUnfinished(), 0);
            ASSERT_LE(state.reader.pendingLength, 31) << start << " write " << n;
            ASSERT_LE(state.reader.carryCapacity, kCarryInitialBytes);
            write = repeated;
            while (write.size() < 4000) write += repeated;
        }
    }
}

TEST_F(TokenizerTest, AnUnfinishedCommandThatCannotBeCarriedIsDropped) {
    const std::string text = "D1,2,3";
    FailAllocationsAfter(0);
    BeginWrite(Bytes(text), static_cast<int32_t>(text.size()));
    EXPECT_EQ(ReadCommand(state.reader.letters, state.reader.params), -1);
    EXPECT_EQ(KeepUnfinished(), -3);
    EXPECT_EQ(state.reader.pendingStart, nullptr);
    ClearAllocationFailure();
    const std::string next = "4\x03";
    BeginWrite(Bytes(next), static_cast<int32_t>(next.size()));
    EXPECT_EQ(ReadCommand(state.reader.letters, state.reader.params), 1);
    EXPECT_EQ(state.reader.params[0], 40);
}

// The end-of-carry stop: the carried bytes are read up to the join; there the data
// of the call ends, wherever the join falls, and the write behind the carry (read
// before the page end) is not read again. An unfinished command is carried as usual.
TEST_F(TokenizerTest, TheEndOfCarryStopEndsTheCallAtTheJoin) {
    const std::pair<const char*, const char*> cases[] = {
        {"  ", "Q:70"},         // looking for a command
        {"P", "P:|P:70"},       // after a command letter
        {"PA1", "PA:10,70"},    // inside a number
        {"PA1.5", "PA:15,70"},  // inside a fraction
    };
    for (const auto& [carried, expected] : cases) {
        ResetMonitorState();
        state.reader.letters[0] = 'Q';
        const std::string carriedText = carried;
        ASSERT_TRUE(HoldCarry());
        std::copy(carriedText.begin(), carriedText.end(), state.reader.carry);
        state.reader.pendingStart = state.reader.carry;
        state.reader.pendingLength = static_cast<int32_t>(carriedText.size());
        state.reader.stopAtJoin = true;

        const std::string behind = "9,9 D1 ";
        BeginWrite(Bytes(behind), static_cast<int32_t>(behind.size()));
        EXPECT_EQ(ReadCommand(state.reader.letters, state.reader.params), -1) << carried;
        EXPECT_EQ(KeepUnfinished(), 0);
        EXPECT_FALSE(state.reader.stopAtJoin);

        const std::string next = ",7\x03";
        BeginWrite(Bytes(next), static_cast<int32_t>(next.size()));
        std::vector<std::string> got;
        ReadOut(got);
        std::string joined;
        for (const std::string& s : got) joined += (joined.empty() ? "" : "|") + s;
        EXPECT_EQ(joined, expected) << carried;
    }
}

// Peeking leaves the byte in place, so each one is seen twice. The carried byte comes before the
// write, and past the end both calls give -1.
TEST_F(TokenizerTest, PeekAndNextJoinTheCarryToTheWrite) {
    ASSERT_TRUE(HoldCarry());
    state.reader.carry[0] = 'a';
    state.reader.pendingStart = state.reader.carry;
    state.reader.pendingLength = 1;
    const std::string w = "b";
    BeginWrite(Bytes(w), 1);
    EXPECT_EQ(PeekByte(), 'a');
    EXPECT_EQ(NextByte(), 'a');
    EXPECT_EQ(PeekByte(), 'b');
    EXPECT_EQ(NextByte(), 'b');
    EXPECT_EQ(PeekByte(), -1);
    EXPECT_EQ(NextByte(), -1);
}

}  // namespace
