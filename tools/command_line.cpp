#include "tools/command_line.h"

#include <algorithm>
#include <cstdio>

#include "tools/commands.h"

namespace {

// Read as the registry's DWORD: a decimal number that fits 32 bits unsigned.
// No sign, no base prefix, no spaces: a script's typo is an error, not a
// different setting.
bool ParseDword(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

std::string OptionNames(const CommandOption& o) {
    std::string names = o.shortName != nullptr ? std::string(o.shortName) + ", " : "";
    names += o.longName;
    if (o.valueName != nullptr) names += std::string(" ") + o.valueName;
    return names;
}

const CommandOption kHelpOption = {.shortName = "-h",
                                   .longName = "--help",
                                   .valueName = nullptr,
                                   .needs = nullptr,
                                   .help = "show this text"};

// Stores `value` in the option's target; false with `problem` set when the
// value is not one the option takes. `given` is the name as it was typed.
bool Store(const CommandOption& o, const std::string& given, const std::string& value,
           std::string& problem) {
    if (o.text != nullptr) {
        if (value.empty()) {
            problem = given + " needs " + o.needs;
            return false;
        }
        *o.text = value;
        return true;
    }
    uint32_t n = 0;
    if (!ParseDword(value, n)) {
        problem = given + ": '" + value + "' is not a number from 0 to 4294967295";
        return false;
    }
    *o.number = n;
    return true;
}

}  // namespace

CommandOption SortModeOption(SettingOptions& settings) {
    return {.shortName = nullptr,
            .longName = "--sort-mode",
            .valueName = "N",
            .needs = "a number",
            .help = "the SortMode setting (default 1)",
            .number = &settings.sortMode};
}

CommandOption SamePointOption(SettingOptions& settings) {
    return {.shortName = nullptr,
            .longName = "--same-point",
            .valueName = "N",
            .needs = "a number",
            .help = "the SamePoint setting, in plotter units (default 1)",
            .number = &settings.samePoint};
}

CommandOption SameBlockOption(SettingOptions& settings) {
    return {.shortName = nullptr,
            .longName = "--same-block",
            .valueName = "N",
            .needs = "a number",
            .help = "the SameBlock setting, in plotter units (default 6)",
            .number = &settings.sameBlock};
}

int UsageError(const CommandSyntax& syntax, const std::string& problem) {
    std::fprintf(stderr, "cutmon %s: %s\nTry 'cutmon %s --help'.\n", syntax.name, problem.c_str(),
                 syntax.name);
    return kExitUsage;
}

bool ParseCommandLine(const CommandSyntax& syntax, int argc, char** argv, std::string& job,
                      int& exitCode) {
    auto fail = [&](const std::string& problem) {
        exitCode = UsageError(syntax, problem);
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == kHelpOption.shortName || a == kHelpOption.longName) {
            std::fputs(CommandHelp(syntax).c_str(), stdout);
            exitCode = kExitOk;
            return false;
        }
        // "--name=value" and "--name value" alike
        std::string name = a;
        std::string value;
        bool attached = false;
        if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
            name = a.substr(0, a.find('='));
            value = a.substr(a.find('=') + 1);
            attached = true;
        }
        auto option =
            std::find_if(syntax.options.begin(), syntax.options.end(), [&](const CommandOption& o) {
                return name == o.longName || (o.shortName != nullptr && name == o.shortName);
            });
        if (option == syntax.options.end()) {
            if (a.size() > 1 && a[0] == '-') return fail("unknown option '" + a + "'");
            if (!job.empty()) return fail("more than one job file ('" + job + "', '" + a + "')");
            job = a;
            continue;
        }
        if (option->flag != nullptr) {
            if (attached) return fail(name + " takes no value");
            *option->flag = true;
            continue;
        }
        if (!attached) {
            if (i + 1 >= argc) return fail(name + " needs " + option->needs);
            value = argv[++i];
        }
        std::string problem;
        if (!Store(*option, name, value, problem)) return fail(problem);
    }
    return true;
}

std::string CommandHelp(const CommandSyntax& syntax) {
    size_t width = OptionNames(kHelpOption).size();
    for (const CommandOption& o : syntax.options) width = std::max(width, OptionNames(o).size());
    const std::string indent(2 + width + 2, ' ');
    std::string help = std::string("usage: cutmon ") + syntax.name + " " + syntax.synopsis +
                       "\n\n" + syntax.about + "\noptions:\n";
    auto add = [&](const CommandOption& o) {
        std::string names = OptionNames(o);
        help += "  " + names + std::string(width - names.size() + 2, ' ');
        for (const char* c = o.help; *c != 0; ++c) {
            help += *c;
            if (*c == '\n') help += indent;
        }
        help += "\n";
    };
    for (const CommandOption& o : syntax.options) add(o);
    add(kHelpOption);
    help += std::string("\n") + syntax.footer;
    return help;
}
