// Renders a small preview in a real browser (headless Chromium) and checks
// that the first cut shows in the ramp's first colour and the last chain in its
// last. Skips only when no chromium is on the PATH.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/monitor_state.h"
#include "tests/tools/png_image.h"
#include "tests/tools/svg_document.h"
#include "tools/svg_writer.h"

namespace {

// Tries the PATH entries from left to right and returns the first candidate that access() reports
// as executable, or "" when there is none. Empty entries are skipped. After the last entry, at
// becomes dirs.size() + 1, which ends the loop.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return "";
}

// Wraps s in single quotes for the shell. A quote inside closes the string, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Compares channel by channel, so a large error in one cannot hide behind the others. The colour
// must be "#" and hex digits: for "#440257" a pixel 0x46045A differs by 2, 2 and 3, which a
// tolerance of 6 accepts.
bool Near(uint32_t pixel, const std::string& colour, int tolerance) {
    uint32_t want = static_cast<uint32_t>(std::stoul(colour.substr(1), nullptr, 16));
    for (int shift = 0; shift <= 16; shift += 8) {
        int a = (pixel >> shift) & 0xFF, b = (want >> shift) & 0xFF;
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

// Whether a pixel in the rows around y at column x carries the colour.
bool ColourAround(const PngImage& img, double x, double y, const std::string& colour) {
    // For y = 100.5 this looks at rows 98 to 101, so the line is found even if its edge rows are
    // blended with the background. Rows above the image are skipped, and those below it read as 0.
    for (int dy = -2; dy <= 1; ++dy) {
        int row = static_cast<int>(std::floor(y)) + dy;
        if (row >= 0 && Near(img.Pixel(static_cast<uint32_t>(x), row), colour, 6)) return true;
    }
    return false;
}

class PreviewBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetMonitorState();
        char pattern[] = "/tmp/cutmon-browser-XXXXXX";
        // mkdtemp writes the final name into pattern, which is why that is a writable array. On
        // failure dir stays empty and TearDown removes nothing.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    std::string dir;
};

// Draws two lines, reads their places back from the SVG itself, has the browser take a screenshot
// and looks up the pixels at those places. No coordinate of the drawing is fixed here, so a
// changed margin or scale does not break the test.
TEST_F(PreviewBrowserTest, FirstCutCarriesTheRampsFirstColour) {
    std::string chromium = FindOnPath("chromium");
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed: the browser test is skipped";

    // Two horizontal lines: the upper one is cut first.
    std::string text = "M0,100,D100,100\nM100,0,D0,0\n";
    OutputReading reading = ReadOutput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::string svg = WriteSvg(reading, InputTravel{}, "browser");
    SvgDocument doc = ParseSvg(svg);
    ASSERT_TRUE(doc.wellFormed) << doc.error;
    auto chains = doc.Find("path", "chain");
    ASSERT_EQ(chains.size(), 2u);
    double x0, y0, x1, y1, u0, v0, u1, v1;
    // Four matches prove that all the coordinates were filled in before they are used.
    ASSERT_EQ(std::sscanf(chains[0]->Attr("d").c_str(), "M%lf %lf L%lf %lf", &x0, &y0, &x1, &y1),
              4);
    ASSERT_EQ(std::sscanf(chains[1]->Attr("d").c_str(), "M%lf %lf L%lf %lf", &u0, &v0, &u1, &v1),
              4);
    const SvgElement* root = doc.Find("svg").at(0);
    // Rounded up so that a fractional size does not cut off the last column or row.
    int width = static_cast<int>(std::ceil(std::stod(root->Attr("width"))));
    int height = static_cast<int>(std::ceil(std::stod(root->Attr("height"))));

    std::string svgPath = dir + "/preview.svg";
    std::string pngPath = dir + "/shot.png";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // browser opens it.
    std::ofstream(svgPath) << svg;
    // A hung browser is stopped after 120 seconds and then fails the exit code check. The scale
    // factor of 1 makes one SVG unit one screenshot pixel, and the profile goes into the temporary
    // directory, so TearDown removes it too.
    std::string command = "timeout 120 " + Quote(chromium) +
                          " --headless --disable-gpu --disable-quic --no-first-run"
                          " --disable-background-networking --disable-component-update"
                          " --disable-sync --hide-scrollbars --force-device-scale-factor=1"
                          " --user-data-dir=" +
                          Quote(dir + "/profile");
    // Chromium refuses to run as root with its sandbox on.
    if (geteuid() == 0) command += " --no-sandbox";
    command += " --window-size=" + std::to_string(width) + "," + std::to_string(height) +
               " --screenshot=" + Quote(pngPath) + " " + Quote("file://" + svgPath) + " >" +
               Quote(dir + "/chromium.log") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "chromium failed; see its log: " << command;

    PngImage img = ReadPng(pngPath);
    ASSERT_TRUE(img.ok) << img.error;
    ASSERT_GE(img.width, static_cast<uint32_t>(x1));
    // The middle of the line is at plotter x = 50, clear of the lifted moves along x = 0 and x =
    // 100.
    EXPECT_TRUE(ColourAround(img, (x0 + x1) / 2, y0, RampColour(0)))
        << "first cut at y " << y0 << " shows " << std::hex << img.Pixel((x0 + x1) / 2, y0);
    EXPECT_TRUE(ColourAround(img, (u0 + u1) / 2, v0, RampColour(1)))
        << "last chain at y " << v0 << " shows " << std::hex << img.Pixel((u0 + u1) / 2, v0);
    // Between the lines the page is white.
    EXPECT_EQ(img.Pixel(static_cast<uint32_t>((x0 + x1) / 2), static_cast<uint32_t>((y0 + v0) / 2)),
              0xFFFFFFu);
}

}  // namespace
