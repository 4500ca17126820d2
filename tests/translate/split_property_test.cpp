// A job read whole and the same job split into writes anywhere give the same
// shape calls and the same output, once the final read has ended the stream.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/translate/reader_fixture.h"
#include "translate/page_cycle.h"

namespace {

// One run of a job as text and bytes. RunJob fills it from recorders that the next run resets, so
// it owns copies and two runs can be compared afterwards.
struct Transcript {
    std::vector<std::string> shapes;
    std::string flushed;
    std::vector<std::string> pages;  // staged and held-back text at each page end and at the end
    bool refused = false;

    // Defaulted, so a member added later is compared without further work.
    bool operator==(const Transcript&) const = default;
};

// Every page as it ends: its staged and held-back text.
struct TextPages {
    Transcript& t;

    void WritePage() { t.pages.push_back(StagedText() + "|" + TrailerText()); }
    void PageBegun() {}
    bool MayGoOn() const { return true; }
};

Transcript RunJob(const std::string& job, const std::vector<size_t>& cuts) {
    ResetMonitorState();
    ResetRecordedShapes();
    ResetRecordedFlushes();
    Transcript t;
    TextPages pages{t};
    EXPECT_EQ(InitTranslation(1, 6, true), 0);
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(job.size());
    for (size_t to : ends) {
        // Each write in a buffer of its own, as the spooler hands them over.
        const std::string piece = job.substr(from, to - from);
        from = to;
        const PageCycleEnd end =
            CycleThroughWrite(pages, 1, 6, Bytes(piece), static_cast<int32_t>(piece.size()));
        EXPECT_NE(end, PageCycleEnd::NoNextPage);
        t.refused |= end == PageCycleEnd::Refused;
    }
    const PageCycleEnd end = CycleThroughDocumentEnd(pages, 1, 6);
    EXPECT_NE(end, PageCycleEnd::NoNextPage);
    t.refused |= end == PageCycleEnd::Refused;
    t.shapes = recordedShapes.calls;
    t.flushed = recordedFlushes.bytes;
    return t;
}

// May return an empty string, a lone "-", "12." or "-.5": malformed and missing numbers must
// survive a split as well as good ones.
std::string RandomNumber(std::mt19937& rng) {
    std::string s;
    if (rng() % 4 == 0) s += "-";
    switch (rng() % 8) {
        case 0:
            // Two draws written one after the other, up to twenty digits, mostly far beyond what
            // an int32 holds in tenths.
            s += std::to_string(rng() % 100000000000ULL) + std::to_string(rng());
            break;
        case 1:
            break;  // no integer digits: ".5" or a lone sign
        default:
            s += std::to_string(rng() % 2000);
    }
    if (rng() % 3 == 0) {
        s += ".";
        const int digits = static_cast<int>(rng() % 5);
        for (int i = 0; i < digits; ++i) s += static_cast<char>('0' + rng() % 10);
    }
    return s;
}

std::string RandomJob(std::mt19937& rng, int commands) {
    // Repeated entries weight the draw towards "TT" and "D". An empty entry writes no letter, so
    // its numbers rely on the letters of an earlier command.
    static const char* const kLetters[] = {"D",  "M",  "PA", "H", "W",  ")",  "BZ", "L", "B", "J",
                                           "!",  "*",  "\\", "Z", "TT", "IN", ";",  "Y", "T", "SP",
                                           "TT", "TT", "D",  "D", "PU", "",   "",   "VS"};
    static const char* const kSeparators[] = {",",    ",", " ",  "\x03", "\x80",
                                              "\xfe", "+", "\n", ", "};
    std::string job;
    for (int c = 0; c < commands; ++c) {
        const std::string letter = kLetters[rng() % std::size(kLetters)];
        job += letter;
        int params = static_cast<int>(rng() % 10);
        // "TT0" ends a page and "TT1" does not, so the digit is chosen here and no random number
        // may follow it.
        if (letter == "TT") {
            job += rng() % 2 == 0 ? "0" : "1";
            params = 0;
        }
        for (int i = 0; i < params; ++i) {
            if (i > 0) job += kSeparators[rng() % std::size(kSeparators)];
            job += RandomNumber(rng);
        }
        job += kSeparators[rng() % std::size(kSeparators)];
        // About one command in twenty is followed by a stray byte of any value, zero included.
        if (rng() % 20 == 0) job += static_cast<char>(rng() % 256);
    }
    return job;
}

class SplitPropertyTest : public ReaderTest {};

TEST_F(SplitPropertyTest, EveryTwoWriteSplitReadsLikeTheWholeJob) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(seed);
        const std::string job = RandomJob(rng, 40);
        const Transcript whole = RunJob(job, {});
        ASSERT_FALSE(whole.refused);
        // Both ends are included, so an empty first write and an empty last write are tried too.
        for (size_t cut = 0; cut <= job.size(); ++cut) {
            ASSERT_EQ(RunJob(job, {cut}), whole) << "seed " << seed << " cut " << cut;
        }
    }
}

TEST_F(SplitPropertyTest, RandomSplitsIntoManyWritesReadLikeTheWholeJob) {
    for (uint32_t seed = 100; seed < 160; ++seed) {
        std::mt19937 rng(seed);
        const std::string job = RandomJob(rng, 60);
        const Transcript whole = RunJob(job, {});
        for (int round = 0; round < 10; ++round) {
            std::vector<size_t> cuts;
            // Round 0 sends one byte per write. Later rounds draw a largest write of 1 to 30
            // bytes.
            const size_t most = round == 0 ? 1 : 1 + rng() % 30;
            for (size_t at = 0;;) {
                at += 1 + rng() % most;
                if (at >= job.size()) break;
                cuts.push_back(at);
            }
            ASSERT_EQ(RunJob(job, cuts), whole) << "seed " << seed << " round " << round;
        }
    }
}

TEST_F(SplitPropertyTest, ArbitraryBytesReadLikeTheWholeJob) {
    static const char kChars[] = "0123456789.-,+ \x03\x00\x80\xff\nDMWTTBZLJ!*\\)HPAY;";
    // The length is given because the characters include a zero byte, where a plain C string would
    // end; the 1 taken off is the terminator.
    const std::string kAlphabet(kChars, sizeof kChars - 1);
    for (uint32_t seed = 500; seed < 530; ++seed) {
        std::mt19937 rng(seed);
        std::string job;
        for (int i = 0; i < 400; ++i) job += kAlphabet[rng() % kAlphabet.size()];
        const Transcript whole = RunJob(job, {});
        for (int round = 0; round < 10; ++round) {
            std::vector<size_t> cuts;
            for (size_t at = 0;;) {
                at += 1 + rng() % 20;
                if (at >= job.size()) break;
                cuts.push_back(at);
            }
            ASSERT_EQ(RunJob(job, cuts), whole) << "seed " << seed << " round " << round;
        }
    }
}

TEST_F(SplitPropertyTest, PageEndsAndLongCommandsAcrossWrites) {
    std::string job = "IN PA1 D1,1 TT1 PB2 TT0 PC3 D";
    // With the closing "5" the D command has 2501 parameters, more than the 2000 one command can
    // hold, so it is delivered in parts and cuts fall on both sides of that limit.
    for (int i = 0; i < 2500; ++i) job += std::to_string(i % 97) + ",";
    job += "5 TT0\x03TT0 H W0,0,100,100,0,360.5 PD4 TT0";
    const Transcript whole = RunJob(job, {});
    EXPECT_EQ(whole.pages.size(), 5u);  // four page ends and the end of the job
    // Each round gives writes of `cut`, 3 and 1 bytes and then the rest, so a command can be
    // spread over several short writes. The step of 7 keeps the number of runs down.
    for (size_t cut = 0; cut + 4 <= job.size(); cut += 7) {
        ASSERT_EQ(RunJob(job, {cut, cut + 3, cut + 4}), whole) << cut;
    }
}

}  // namespace
