// The one call of the port monitor's WritePort that both ways of writing
// make, with what it reports bounded by what it was given.
#pragma once

#include <cstdint>

#include "platform/platform.h"

struct PortEntry;

// The port monitor's WritePort on the port's handle; `done` receives what the
// port took, never more than `length` whatever the port monitor reports.
BOOL CallPortWrite(PortEntry* port, const uint8_t* data, uint32_t length, DWORD& done);

// True for the errors of a failed call that retrying cannot help: the job was
// cancelled at the port (ERROR_CANCELLED) or the device reported a CRC error.
bool PortCancelled(DWORD error);
