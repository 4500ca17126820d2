/*
 * Combines a job's options string and a PPD's text into one BackendSettings.
 * ResolveBackendSettings looks for each setting among the parsed options first and then among the
 * PPD's default lines; a value that does not parse adds a warning and the search moves on to the
 * next source. Among repeated options the last one counts, but among repeated PPD lines the first
 * with a non-empty choice does. No state is shared between calls.
 */
#include "tools/cups_backend_options.h"

// The header's extern declarations give these const arrays external linkage; without them each
// would be local to this file.
const char kSortModeOption[] = "cutmon-sort-mode";
const char kSamePointOption[] = "cutmon-same-point";
const char kSameBlockOption[] = "cutmon-same-block";
const char kPagesOption[] = "cutmon-pages";

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Where a setting came from, for the warnings.
std::optional<uint32_t> ResolveNumber(const std::vector<BackendOption>& options,
                                      const std::string& ppdText, const char* name,
                                      std::vector<std::string>& warnings) {
    if (auto v = FindBackendOption(options, name)) {
        // A bare option name has an empty value, which is no number, so it is warned about and the
        // PPD is asked next.
        if (auto n = ParseSettingNumber(*v)) return n;
        warnings.push_back(std::string(name) + "=" + *v +
                           " is not a number from 0 to 4294967295; not used");
    }
    if (auto v = FindPpdDefault(ppdText, name)) {
        if (auto n = ParseSettingNumber(*v)) return n;
        warnings.push_back(std::string("the PPD's default ") + name + " " + *v +
                           " is not a number from 0 to 4294967295; not used");
    }
    return std::nullopt;
}

// The match is exact and case-sensitive: "All" is refused.
std::optional<PageChoice> ParsePages(const std::string& text) {
    if (text == "all") return PageChoice::All;
    if (text == "first") return PageChoice::First;
    return std::nullopt;
}

}  // namespace

// Scans once from left to right, one item per pass of the outer loop. For example, a=1 b='x y' c
// gives ("a", "1"), ("b", "x y") and ("c", "").
std::vector<BackendOption> ParseBackendOptions(const std::string& text) {
    std::vector<BackendOption> options;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && IsBlank(text[i])) ++i;
        if (i >= n) break;
        std::string name;
        while (i < n && !IsBlank(text[i]) && text[i] != '=') name += text[i++];
        std::string value;
        if (i < n && text[i] == '=') {
            ++i;
            char quote = 0;
            // A blank ends the value only outside quotes, so an unclosed quote takes in the rest
            // of the text.
            while (i < n && (quote != 0 || !IsBlank(text[i]))) {
                char c = text[i++];
                // Tested before the quotes, so an escaped quote neither opens nor closes anything.
                // A backslash that is the last character has nothing to escape and is kept.
                if (c == '\\' && i < n) {
                    value += text[i++];
                } else if (quote != 0 && c == quote) {
                    quote = 0;
                } else if (quote == 0 && (c == '\'' || c == '"')) {
                    // Quotes may open in the middle of a value: a"b c"d reads as ab cd.
                    quote = c;
                } else {
                    value += c;
                }
            }
        }
        // An item that starts with "=" has no name: its value is read past and dropped.
        if (!name.empty()) options.emplace_back(name, value);
    }
    return options;
}

std::optional<std::string> FindBackendOption(const std::vector<BackendOption>& options,
                                             const std::string& name) {
    std::optional<std::string> found;
    for (const BackendOption& o : options) {
        if (o.first == name) found = o.second;
    }
    return found;
}

std::optional<std::string> FindPpdDefault(const std::string& ppdText, const std::string& keyword) {
    const std::string key = "*Default" + keyword;
    size_t lineStart = 0;
    while (lineStart < ppdText.size()) {
        size_t lineEnd = ppdText.find_first_of("\r\n", lineStart);
        if (lineEnd == std::string::npos) lineEnd = ppdText.size();
        std::string line = ppdText.substr(lineStart, lineEnd - lineStart);
        // With CRLF endings the "\n" left over reads as an empty line, which cannot match the key.
        lineStart = lineEnd + 1;
        if (line.compare(0, key.size(), key) != 0) continue;
        // "*DefaultKey:" exactly: "*DefaultKeyMore:" is another keyword.
        std::string rest = line.substr(key.size());
        size_t colon = rest.find(':');
        if (colon == std::string::npos || !Trim(rest.substr(0, colon)).empty()) continue;
        std::string choice = Trim(rest.substr(colon + 1));
        // A choice may carry a translation ("5/All pens together"): the
        // keyword is what counts.
        size_t slash = choice.find('/');
        if (slash != std::string::npos) choice = Trim(choice.substr(0, slash));
        // A default line with an empty choice does not end the search; a later line may still
        // supply one.
        if (!choice.empty()) return choice;
    }
    return std::nullopt;
}

std::optional<uint32_t> ParseSettingNumber(const std::string& text) {
    // Ten digits are at most 9999999999, which fits 64 bits, so one range check after the loop is
    // enough. Leading zeros count towards the ten.
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(v);
}

BackendSettings ResolveBackendSettings(const std::vector<BackendOption>& options,
                                       const std::string& ppdText) {
    BackendSettings s;
    s.sortMode = ResolveNumber(options, ppdText, kSortModeOption, s.warnings);
    s.samePoint = ResolveNumber(options, ppdText, kSamePointOption, s.warnings);
    s.sameBlock = ResolveNumber(options, ppdText, kSameBlockOption, s.warnings);
    if (auto v = FindBackendOption(options, kPagesOption)) {
        if (auto p = ParsePages(*v)) {
            s.pages = *p;
            // Returns before the PPD is consulted, so a bad default there gives no warning when
            // the job's own choice is usable.
            return s;
        }
        s.warnings.push_back(std::string(kPagesOption) + "=" + *v +
                             " is neither \"all\" nor \"first\"; not used");
    }
    if (auto v = FindPpdDefault(ppdText, kPagesOption)) {
        if (auto p = ParsePages(*v)) {
            s.pages = *p;
        } else {
            // The pages setting keeps its initial value, All.
            s.warnings.push_back(std::string("the PPD's default ") + kPagesOption + " " + *v +
                                 " is neither \"all\" nor \"first\"; not used");
        }
    }
    return s;
}
