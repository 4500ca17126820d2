/*
 * Tests how the CUPS backend reads its inputs: option strings, PPD defaults, device URIs and
 * device folders. The parsing tests work on plain strings, and the settings tests feed parsed
 * options and the sample PPD text into one resolver to check which source wins and what is warned
 * about. The last test builds a temporary folder tree and compares the device list found there
 * line by line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tools/cups_backend_devices.h"
#include "tools/cups_backend_options.h"

namespace {

// Spaces and tabs separate items, and a run of them counts as one. Quotes of either kind keep
// spaces inside a value, a backslash keeps the next character, and an item without "=" gets an
// empty value. "noraw" stays a plain name and is not read as a negated "raw".
TEST(BackendOptions, SplitsAsCupsWritesThem) {
    struct Case {
        const char* text;
        std::vector<BackendOption> want;
    };
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"cutmon-sort-mode=5", {{"cutmon-sort-mode", "5"}}},
        {"a=1  b=2\tc", {{"a", "1"}, {"b", "2"}, {"c", ""}}},
        {"job-name='two words' x=\"a b\"", {{"job-name", "two words"}, {"x", "a b"}}},
        {"t=it\\'s u=", {{"t", "it's"}, {"u", ""}}},
        {"noraw raw", {{"noraw", ""}, {"raw", ""}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseBackendOptions(c.text), c.want) << c.text;
    }
}

// Repeated options are settled by position: of 2 and then 5, the lookup returns 5. An absent
// option gives no value, which differs from an empty one.
TEST(BackendOptions, LaterItemWins) {
    auto o = ParseBackendOptions("cutmon-sort-mode=2 cutmon-sort-mode=5");
    EXPECT_EQ(FindBackendOption(o, "cutmon-sort-mode"), "5");
    EXPECT_FALSE(FindBackendOption(o, "cutmon-same-point").has_value());
}

TEST(BackendOptions, SettingNumbersAreDwords) {
    EXPECT_EQ(ParseSettingNumber("0"), 0u);
    EXPECT_EQ(ParseSettingNumber("4294967295"), 4294967295u);
    // The whole text must be decimal digits within 32 bits: 4294967296 is one too large, and a
    // sign, a leading space, a trailing letter or a hex prefix is refused.
    for (const char* bad : {"", "-1", "4294967296", "12345678901", "5x", " 5", "0x10"}) {
        EXPECT_FALSE(ParseSettingNumber(bad).has_value()) << bad;
    }
}

// Each line tests one trait: a CRLF ending, a longer keyword ahead of the exact one, padding and a
// "/Three" label around a value, a word as a value, and a word where a number is needed.
const char kPpd[] =
    "*PPD-Adobe: \"4.3\"\r\n"
    "*Defaultcutmon-sort-modeX: 7\n"
    "*Defaultcutmon-sort-mode: 2\n"
    "*Defaultcutmon-same-point:   3/Three  \n"
    "*Defaultcutmon-pages: first\n"
    "*Defaultcutmon-same-block: Unknown\n";

TEST(BackendOptions, PpdDefaultsByExactKeyword) {
    // The line ending in "X" comes first with 7, so a match by prefix would return 7 here.
    EXPECT_EQ(FindPpdDefault(kPpd, "cutmon-sort-mode"), "2");
    EXPECT_EQ(FindPpdDefault(kPpd, "cutmon-same-point"), "3");
    EXPECT_EQ(FindPpdDefault(kPpd, "cutmon-pages"), "first");
    // The opposite case: a name that is merely the start of a keyword finds nothing.
    EXPECT_FALSE(FindPpdDefault(kPpd, "cutmon-sort").has_value());
    EXPECT_FALSE(FindPpdDefault("", "cutmon-sort-mode").has_value());
}

TEST(BackendOptions, JobOptionThenPpdThenLibrary) {
    // With neither source, the three numbers stay unset, which leaves the library's own settings
    // in force, and pages falls back to All.
    BackendSettings s = ResolveBackendSettings(ParseBackendOptions(""), "");
    EXPECT_FALSE(s.sortMode || s.samePoint || s.sameBlock);
    EXPECT_EQ(s.pages, PageChoice::All);
    EXPECT_TRUE(s.warnings.empty());

    s = ResolveBackendSettings(ParseBackendOptions(""), kPpd);
    EXPECT_EQ(s.sortMode, 2u);
    EXPECT_EQ(s.samePoint, 3u);
    EXPECT_FALSE(s.sameBlock.has_value());  // "Unknown" is no number
    EXPECT_EQ(s.pages, PageChoice::First);
    // The one warning comes from "Unknown" for the same-block setting; the other three defaults
    // are usable.
    EXPECT_EQ(s.warnings.size(), 1u);

    s = ResolveBackendSettings(
        ParseBackendOptions("cutmon-sort-mode=5 cutmon-same-block=0 cutmon-pages=all"), kPpd);
    // The job's options win one by one: sort mode goes from 2 to 5, while same-point, which the
    // job leaves out, keeps the PPD's 3. The 0 for same-block counts as a set value, not as a
    // missing one.
    EXPECT_EQ(s.sortMode, 5u);
    EXPECT_EQ(s.samePoint, 3u);
    EXPECT_EQ(s.sameBlock, 0u);
    EXPECT_EQ(s.pages, PageChoice::All);
}

TEST(BackendOptions, UnusableValueFallsBackWithAWarning) {
    BackendSettings s = ResolveBackendSettings(
        ParseBackendOptions("cutmon-sort-mode=fast cutmon-pages=second"), kPpd);
    EXPECT_EQ(s.sortMode, 2u);
    EXPECT_EQ(s.pages, PageChoice::First);
    // Two warnings for the job's unusable values and one for the PPD's "Unknown". ASSERT stops the
    // test here if the count is wrong, since the next line indexes the list.
    ASSERT_EQ(s.warnings.size(), 3u);
    EXPECT_NE(s.warnings[0].find("cutmon-sort-mode=fast"), std::string::npos);
}

// An empty result means refusal: another scheme, no path, a relative path, or %00, which would end
// the path early as a C string. %20 is decoded, while a percent sign without two digits after it
// stays.
TEST(BackendDevices, UriPaths) {
    struct Case {
        const char* uri;
        const char* path;
    };
    const Case cases[] = {
        {"cutmon:/dev/usb/lp0", "/dev/usb/lp0"},
        {"cutmon:///dev/lp0", "/dev/lp0"},
        {"cutmon:/tmp/a%20b", "/tmp/a b"},
        {"cutmon:/tmp/100%", "/tmp/100%"},
        {"cutmon:/tmp/%00x", ""},
        {"cutmon:dev/lp0", ""},
        {"cutmon:", ""},
        {"usb://x/y", ""},
        {"file:/dev/lp0", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DevicePathOfUri(c.uri), c.path) << c.uri;
}

// Device numbers start at 0 and port names at 1: usb/lp12 gives USB013 and lp1 gives LPT2:. A name
// that is not "lp" followed by digits alone gives FILE:. The paths under /nonexistent show that no
// device has to be there.
TEST(BackendDevices, PortNameFollowsTheDevice) {
    struct Case {
        const char* path;
        const char16_t* port;
    };
    const Case cases[] = {
        {"/nonexistent/usb/lp0", u"USB001"}, {"/nonexistent/usb/lp12", u"USB013"},
        {"/dev/lp0-none", u"FILE:"},         {"/nonexistent/lp1", u"LPT2:"},
        {"/dev/ttyUSB0-none", u"FILE:"},     {"/tmp/out.plt", u"FILE:"},
        {"/nonexistent/usb/lpx", u"FILE:"},
    };
    for (const Case& c : cases) EXPECT_EQ(PortNameOfDevice(c.path), c.port) << c.path;
}

TEST(BackendDevices, ListsTheNodesOfTheFolders) {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char tmpl[] = "/tmp/cutmon-devices.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    ASSERT_EQ(mkdir((root + "/usb").c_str(), 0755), 0);
    // Made out of order, lp1 before lp0, so the expected list also checks the sorting. lpx and
    // ttyS0 must not be listed.
    for (const char* name : {"/usb/lp1", "/usb/lp0", "/lp0", "/lpx", "/ttyUSB3", "/ttyS0"}) {
        std::ofstream(root + name).put('x');
    }
    ASSERT_EQ(mkdir((root + "/lp9").c_str(), 0755), 0);  // a folder is no device
    // The order is part of the check: USB printer ports, then parallel ports, then USB serial
    // adapters.
    std::vector<std::string> want = {
        "direct cutmon:" + root + "/usb/lp0 \"Unknown\" \"Cutting plotter, USB printer port " +
            root + "/usb/lp0\"",
        "direct cutmon:" + root + "/usb/lp1 \"Unknown\" \"Cutting plotter, USB printer port " +
            root + "/usb/lp1\"",
        "direct cutmon:" + root + "/lp0 \"Unknown\" \"Cutting plotter, parallel port " + root +
            "/lp0\"",
        "serial cutmon:" + root + "/ttyUSB3 \"Unknown\" \"Cutting plotter, USB serial adapter " +
            root + "/ttyUSB3\"",
    };
    EXPECT_EQ(ListPlotterDevices(root), want);
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(ListPlotterDevices(root + "/none").empty());
    std::system(("rm -rf " + root).c_str());
}

}  // namespace
