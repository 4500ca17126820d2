// The maker's controller application: found in the registry by the model
// family of the printer's driver, started with a command line naming the mode
// and the printer, waited for, and its exit code taken as the verdict.
#pragma once

#include <cstdint>

#include "common/text.h"

// The model families of the drivers, each with its controller key and command
// line; Other for a driver of any other name.
enum class ModelFamily : int32_t { Other = 0, Rz41 = 1, Vx25 = 2, Rz52 = 3, Vx35 = 4 };

// What the job's outputState holds besides the controller's own exit code:
// output goes on only at kGoOn (2); the answer Cancel to a prompt stops it.
constexpr int32_t kOutputStopped = 0;
// The controller's exit code when one is running already: output stays
// stopped, and the user is told why.
constexpr int32_t kControllerAlreadyRunning = 100;

// Rz41 "Halvorne RZ41", Vx25 "Halvorne VX25", Rz52 "Halvorne RZ52" or
// "Halvorne RZ58", Vx35 "Halvorne VX35" (whole names, A-Z taken as a-z); Other
// for any other name.
ModelFamily ModelKindOf(const WideChar* driverName);

// The controller key below HKEY_LOCAL_MACHINE of a model family.
const WideChar* ControllerKey(ModelFamily modelKind);

// Builds state.job.commandLine for `modelKind` from state.job.controllerPath,
// driverName, printerName and irFlag. The path and the two names are quoted
// so that each arrives as one argument exactly; the line is never cut.
// Returns false (and the line must not be run) when the path holds a double
// quote or the line would not fit the platform's longest command line.
bool BuildControllerCommandLine(ModelFamily modelKind);

// Starts `commandLine` as the job's user and waits for it; true with its exit
// code, false when it could not be started.
bool RunControllerProcess(const WideChar* commandLine, uint32_t& exitCode);

// Runs the controller for the job's first write and sets state.job.outputState:
// the exit code (kGoOn goes on), or, when it cannot be started (no path found
// included: nothing is started then), kGoOn or kOutputStopped from the user's
// answer to the "not installed" prompt. Then pauses 1000 ms;
// kControllerAlreadyRunning shows the "already started" notice and output
// stays stopped.
void LaunchController();
