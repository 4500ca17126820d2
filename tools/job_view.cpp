#include "tools/job_view.h"

#include <algorithm>

#include "monitor/write_driver.h"
#include "tools/job_runner.h"

namespace {

// Read as the registry's DWORD: a decimal number that fits 32 bits unsigned,
// kept bit for bit in the int32 setting.
bool ParseDword(const std::string& text, int32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

}  // namespace

bool TakeViewArgument(int argc, char** argv, int& i, ViewArguments& args, std::string& error) {
    struct Option {
        const char* name;
        int32_t ViewSettings::*field;
    };
    static const Option kOptions[] = {{"--sort-mode", &ViewSettings::sortMode},
                                      {"--same-point", &ViewSettings::samePoint},
                                      {"--same-block", &ViewSettings::sameBlock}};
    std::string a = argv[i];
    for (const Option& o : kOptions) {
        std::string name = o.name;
        std::string value;
        if (a == name) {
            if (i + 1 >= argc) {
                error = name + " needs a number";
                return false;
            }
            value = argv[++i];
        } else if (a.rfind(name + "=", 0) == 0) {
            value = a.substr(name.size() + 1);
        } else {
            continue;
        }
        if (!ParseDword(value, args.settings.*o.field)) {
            error = name + ": '" + value + "' is not a number from 0 to 4294967295";
            return false;
        }
        return true;
    }
    if (!a.empty() && a[0] == '-' && a != "-") {
        error = "unknown option " + a;
        return false;
    }
    if (!args.job.empty()) {
        error = "one job at a time (" + args.job + " and " + a + ")";
        return false;
    }
    args.job = a;
    return true;
}

// The controller is never run for a view: a header that asks for it is read
// as the same translation without it. The output does not change, since the
// header's bytes are consumed either way and its other flag only shapes the
// controller's command line.
static std::vector<uint8_t> WithoutControllerRequest(const std::vector<uint8_t>& job) {
    HeaderMatch match =
        MatchJobHeader(job.data(), static_cast<uint32_t>(std::min<size_t>(job.size(), 4)));
    std::vector<uint8_t> plain = job;
    if (match.code == kHeaderTranslateControllerIr || match.code == kHeaderTranslateController) {
        // "s,c1" and "s,c0" become "s,".
        plain.erase(plain.begin() + 2, plain.begin() + 4);
    } else if (match.code == kHeaderControllerIr || match.code == kHeaderController) {
        // "c1" and "c0" pass the rest through: so does no header at all.
        plain.erase(plain.begin(), plain.begin() + 2);
    }
    return plain;
}

bool LoadJobView(const std::string& path, const ViewSettings& settings, JobView& view,
                 std::string& error) {
    std::vector<uint8_t> job;
    if (!ReadJobFile(path, job, error)) return false;
    view.input = AnalyseInput(job.data(), job.size(), settings.samePoint, settings.sameBlock,
                              kDefaultWriteSize);
    if (!view.input.ok) {
        error = path + ": " + view.input.error;
        return false;
    }
    JobRunOptions options;
    options.sortMode = static_cast<uint32_t>(settings.sortMode);
    options.samePoint = static_cast<uint32_t>(settings.samePoint);
    options.sameBlock = static_cast<uint32_t>(settings.sameBlock);
    options.answers = PromptAnswers::Yes;  // every page is shown
    JobRunResult run = RunJobToMemory(WithoutControllerRequest(job), options, view.output);
    if (!run.ok) {
        error = path + ": " + run.error;
        return false;
    }
    view.reading = ReadOutput(view.output.data(), view.output.size());
    return true;
}
