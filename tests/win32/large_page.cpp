#include "tests/win32/large_page.h"

#include <cstdio>

namespace {

// A fixed linear congruential sequence: the same job everywhere, whatever the
// standard library's generators do.
struct Draw {
    uint64_t state = 0x2545F4914F6CDD1Dull;
    int32_t Below(int32_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int32_t>((state >> 33) % static_cast<uint64_t>(n));
    }
};

void Add(std::string& job, const char* format, int32_t a, int32_t b) {
    char text[48];
    std::snprintf(text, sizeof text, format, a, b);
    job += text;
}

void Square(std::string& job, int32_t x, int32_t y, int32_t side) {
    Add(job, "M%d,%d ", x, y);
    Add(job, "D%d,%d,", x + side, y);
    Add(job, "%d,%d,", x + side, y + side);
    Add(job, "%d,%d,", x, y + side);
    Add(job, "%d,%d\n", x, y);
}

}  // namespace

std::string LargePageJob() {
    Draw draw;
    std::string job = "s,IN;V1;J1 ";
    // Loose lines 50 units long, one per 300 x 300 units: ordering joins the
    // ones whose ends come near each other.
    constexpr int32_t kSide = 60000;
    for (int32_t i = 0; i < 24000; ++i) {
        const int32_t x = draw.Below(kSide);
        const int32_t y = draw.Below(kSide);
        Add(job, "M%d,%d ", x, y);
        Add(job, "D%d,%d\n", x + draw.Below(101) - 50, y + draw.Below(101) - 50);
    }
    // Lines drawn in pieces, one piece in three back to front, for the joins
    // of reading.
    for (int32_t i = 0; i < 3000; ++i) {
        int32_t x = draw.Below(kSide);
        const int32_t y = kSide + 1000 + draw.Below(kSide);
        for (int32_t piece = 0; piece < 4; ++piece) {
            const int32_t to = x + 20 + draw.Below(30);
            if (piece % 3 == 1) {
                Add(job, "M%d,%d ", to, y);
                Add(job, "D%d,%d\n", x, y);
            } else {
                Add(job, "M%d,%d ", x, y);
                Add(job, "D%d,%d\n", to, y);
            }
            x = to;
        }
    }
    // Squares and squares within squares inside one frame, with the second
    // pen, in scattered order.
    job += "J2 ";
    Square(job, -70000, -70000, 65000);
    for (int32_t i = 0; i < 8000; ++i) {
        const int32_t x = -69000 + draw.Below(63000);
        const int32_t y = -69000 + draw.Below(63000);
        Square(job, x, y, 40 + draw.Below(400));
        if (i % 4 == 0) Square(job, x - 100, y - 100, 700);
    }
    return job;
}

std::string BytesDigest(const std::string& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const char c : bytes) {
        h ^= static_cast<uint8_t>(c);
        h *= 0x100000001B3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}
