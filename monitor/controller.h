// The maker's controller application: found in the registry by the model
// family of the printer's driver, started with a command line naming the mode
// and the printer, waited for, and its exit code taken as the verdict.
#pragma once

#include <cstdint>

#include "common/text.h"

// The model families of the drivers, each with its controller key and command
// line; Other for a driver of any other name.
enum class ModelFamily : int32_t { Other = 0, Rz41 = 1, Vx25 = 2, Rz52 = 3, Vx35 = 4 };

// The controller's exit code when one is running already: output stays
// stopped, and the user is told why.
constexpr int32_t kControllerAlreadyRunning = 100;

// Rz41 "Halvorne RZ41", Vx25 "Halvorne VX25", Rz52 "Halvorne RZ52" or
// "Halvorne RZ58", Vx35 "Halvorne VX35" (whole names, A-Z taken as a-z); Other
// for any other name.
ModelFamily ModelKindOf(const WideChar* driverName);

// The controller key below HKEY_LOCAL_MACHINE of a model family.
const WideChar* ControllerKey(ModelFamily modelKind);

// Runs the controller for the job's first write and sets state.job.outputState:
// the exit code (kGoOn goes on), or, when it cannot be started (no path found
// included: nothing is started then), kGoOn or kOutputStopped from the user's
// answer to the "not installed" prompt. Then pauses 1000 ms;
// kControllerAlreadyRunning shows the "already started" notice and output
// stays stopped.
void LaunchController();
