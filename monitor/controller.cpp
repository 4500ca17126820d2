#include "monitor/controller.h"

#include "common/monitor_state.h"
#include "monitor/command_line.h"
#include "monitor/user_messages.h"
#include "monitor/wide_text.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kPauseAfterControllerMs = 1000;

struct ModelName {
    const WideChar* driver;
    ModelFamily kind;
};
const ModelName kModels[] = {
    {WIDE("Halvorne RZ41"), ModelFamily::Rz41}, {WIDE("Halvorne VX25"), ModelFamily::Vx25},
    {WIDE("Halvorne RZ52"), ModelFamily::Rz52}, {WIDE("Halvorne RZ58"), ModelFamily::Rz52},
    {WIDE("Halvorne VX35"), ModelFamily::Vx35},
};

const WideChar* NotInstalledText(ModelFamily kind, bool japanese) {
    if (kind == ModelFamily::Other) {
        return japanese ? WIDE(
                              "Halvorne VX15B コントローラがインストールされていません。\n"
                              "Halvorne VX15B コントローラを起動せずにカットを開始する場合は"
                              "[OK]ボタンを押してください。")
                        : WIDE(
                              "Halvorne VX15B controller is not installed.\nIf you want to "
                              "start to cut without using the Halvorne VX15B Controller, then "
                              "press OK button.");
    }
    return japanese ? WIDE(
                          "Halvorne Varnelleがインストールされていません。\nHalvorne "
                          "Varnelleを起動せずにカットを開始する場合は[OK]ボタンを押してください。")
                    : WIDE(
                          "Halvorne Varnelle is not installed.\nIf you want to start to cut "
                          "without using the Halvorne Varnelle, then press OK button.");
}

const WideChar* AlreadyStartedText(ModelFamily kind, bool japanese) {
    if (kind == ModelFamily::Other) {
        return japanese ? WIDE(
                              "VX15B コントローラが起動中です。\nVX15B "
                              "コントローラを終了してから印刷を実行してください。")
                        : WIDE(
                              "VX15B controller has already started. \nPlease execute the "
                              "print after closing VX15B controller.");
    }
    return japanese ? WIDE("Varnelleが起動中です。\nVarnelleを終了してから印刷を実行してください。")
                    : WIDE(
                          "Varnelle has already started. \nPlease execute the print after closing "
                          "Varnelle.");
}

}  // namespace

ModelFamily ModelKindOf(const WideChar* driverName) {
    for (const ModelName& m : kModels) {
        if (WideEqualsNoCase(driverName, m.driver)) return m.kind;
    }
    return ModelFamily::Other;
}

const WideChar* ControllerKey(ModelFamily modelKind) {
    switch (modelKind) {
        case ModelFamily::Rz41:
        case ModelFamily::Vx25:
            return WIDE("Software\\Wow6432Node\\Halvorne\\Varnelle");
        case ModelFamily::Rz52:
            return WIDE("Software\\Wow6432Node\\Halvorne\\Varnelle for RZ52");
        case ModelFamily::Vx35:
            return WIDE("Software\\Wow6432Node\\Halvorne\\Varnelle for VX35");
        default:
            return WIDE("Software\\Wow6432Node\\Halvorne\\VX15B Controller");
    }
}

namespace {

// Builds state.job.commandLine for `modelKind` from state.job.controllerPath,
// driverName, printerName and irFlag. The path and the two names are quoted
// so that each arrives as one argument exactly; the line is never cut.
// Returns false (and the line must not be run) when the path holds a double
// quote or the line would not fit the platform's longest command line.
bool BuildControllerCommandLine(ModelFamily modelKind) {
    JobState& job = state.job;
    WideBuilder line = StartWide(job.commandLine, kCommandLineUnits);
    if (!AppendQuotedProgram(line, job.controllerPath)) return false;
    const bool ir = job.document.irFlag == 1;
    switch (modelKind) {
        case ModelFamily::Other:
            AppendWide(line, ir ? WIDE(" /cutmode /IR1 /LM") : WIDE(" /cutmode /IR0 /LM"));
            break;
        case ModelFamily::Rz41:
            AppendWide(line, ir ? WIDE(" /cutmode /IR1 /LM /TYPE RZ41")
                                : WIDE(" /cutmode /IR0 /LM /TYPE RZ41"));
            break;
        case ModelFamily::Vx25:
            AppendWide(line, ir ? WIDE(" /cutmode /IR1 /LM /TYPE VX25")
                                : WIDE(" /cutmode /IR0 /LM /TYPE VX25"));
            break;
        default:
            AppendWide(line, WIDE(" /cutmode"));
            AppendWide(line, WIDE(" /model "));
            AppendQuotedArgument(line, job.driverName);
            AppendWide(line, WIDE(" /driver "));
            AppendQuotedArgument(line, job.printerName);
            break;
    }
    return !line.overflowed;
}

// Starts `commandLine` as the job's user and waits for it; true with its exit
// code, false when it could not be started.
bool RunControllerProcess(const WideChar* commandLine, uint32_t& exitCode) {
    return RunAsJobUser(commandLine, exitCode);
}

}  // namespace

void LaunchController() {
    JobState& job = state.job;
    const ModelFamily kind = ModelKindOf(job.driverName);
    const bool japanese = state.settings.japaneseMessages == 1;

    job.controllerPath[0] = 0;
    if (!ReadControllerPath(ControllerKey(kind), job.controllerPath, kNameUnits)) {
        job.controllerPath[0] = 0;
    }
    job.commandLine[0] = 0;
    uint32_t exitCode = 0;
    bool started = false;
    if (job.controllerPath[0] != 0 && BuildControllerCommandLine(kind)) {
        started = RunControllerProcess(job.commandLine, exitCode);
    }
    if (started) {
        job.outputState = static_cast<int32_t>(exitCode);
    } else {
        int32_t answer =
            ShowUserMessage(NotInstalledText(kind, japanese), kMessageTitle, kStyleQuestion);
        job.outputState = answer == IDOK ? kGoOn : kOutputStopped;
    }
    SleepMs(kPauseAfterControllerMs);
    if (job.outputState == kControllerAlreadyRunning) {
        ShowUserMessage(AlreadyStartedText(kind, japanese), kMessageTitle, kStyleNotice);
    }
}
