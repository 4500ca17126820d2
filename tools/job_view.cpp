#include "tools/job_view.h"

#include <algorithm>

#include "monitor/write_driver.h"
#include "tools/job_runner.h"

ViewSettings ViewSettingsOf(const SettingOptions& given) {
    ViewSettings s;
    if (given.sortMode) s.sortMode = static_cast<int32_t>(*given.sortMode);
    if (given.samePoint) s.samePoint = static_cast<int32_t>(*given.samePoint);
    if (given.sameBlock) s.sameBlock = static_cast<int32_t>(*given.sameBlock);
    return s;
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
