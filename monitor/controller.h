// The maker's controller application: found in the registry by the model
// family of the printer's driver, started with a command line naming the mode
// and the printer, waited for, and its exit code taken as the verdict.
#pragma once

#include <cstdint>

#include "common/text.h"

// 1 "Halvorne RZ41", 2 "Halvorne VX25", 3 "Halvorne RZ52" or "Halvorne RZ58",
// 4 "Halvorne VX35" (whole names, A-Z taken as a-z); 0 for any other name.
int32_t ModelKindOf(const WideChar* driverName);

// The controller key below HKEY_LOCAL_MACHINE of a model kind.
const WideChar* ControllerKey(int32_t modelKind);

// Runs the controller for the job's first write and sets state.job.outputState:
// the exit code (2 goes on), or, when it cannot be started (no path found
// included: nothing is started then), 2 or 0 from the user's answer to the
// "not installed" prompt. Then pauses 1000 ms; exit code 100 (already running)
// shows the "already started" notice and output stays stopped.
void LaunchController();
