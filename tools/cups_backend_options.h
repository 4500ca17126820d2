// The CUPS backend's settings: the job's options string, the queue's PPD, and
// how they combine. Nothing here touches the library or the platform, so the
// parsing is tested on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One "name=value" (or a bare "name") of the options that CUPS passes as the
// backend's fifth argument.
using BackendOption = std::pair<std::string, std::string>;

// Splits the options string as CUPS writes it: items separated by blanks,
// "name=value" or a bare name (value empty); a value may be quoted with ' or
// " and may hold backslash escapes. A name is kept as written.
std::vector<BackendOption> ParseBackendOptions(const std::string& text);

// The value of the last item called `name` (CUPS lets a later one win), or
// none.
std::optional<std::string> FindBackendOption(const std::vector<BackendOption>& options,
                                             const std::string& name);

// The choice a PPD file's "*Default<keyword>: choice" line makes, read from
// `ppdText`; none when the keyword has no default line.
std::optional<std::string> FindPpdDefault(const std::string& ppdText, const std::string& keyword);

// A setting as the registry's DWORD holds it: decimal digits only, at most
// 4294967295.
std::optional<uint32_t> ParseSettingNumber(const std::string& text);

enum class PageChoice { All, First };

struct BackendSettings {
    // Absent: the library's own default.
    std::optional<uint32_t> sortMode, samePoint, sameBlock;
    PageChoice pages = PageChoice::All;
    // One line per value that could not be used, for the log.
    std::vector<std::string> warnings;
};

// Each setting from the job's options (which also carry the queue's
// "-default" values), else from the PPD's default choice, else unset. A value
// that is not a number (or for the pages, not "all" or "first") is reported in
// `warnings` and the next source is used.
BackendSettings ResolveBackendSettings(const std::vector<BackendOption>& options,
                                       const std::string& ppdText);

// The option names, which are also the PPD's keywords.
extern const char kSortModeOption[];
extern const char kSamePointOption[];
extern const char kSameBlockOption[];
extern const char kPagesOption[];
