// A parallel port device (/dev/lp0) as both of the command's port monitors
// present it to the library: a port in hardware ECP mode, whose status byte
// is the device's own. Everything else about the device (how it is opened,
// how writes wait) differs between the two on purpose: `cutmon translate`
// writes blocking and fails at the first refusal, the CUPS backend writes
// without blocking and reports a device that takes nothing as offline.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/parallel_port.h"
#include "platform/platform.h"

// Whether `fd`, opened on a file of status `st`, is a parallel port device:
// a character device that answers the status query.
bool IsParallelDevice(int fd, const struct stat& st);

// GetPrinterDataFromPort of a port on the parallel port device `fd`, or of a
// port on anything else when `fd` is not one (`parallelDevice` false): then
// every probe fails with ERROR_INVALID_PARAMETER, so that the library takes
// the port for one of the other kind whatever its name. The device's status
// is read only while `statusReadable`; otherwise, as when the device does
// not answer, the status query fails with ERROR_NOT_READY.
BOOL AnswerParallelProbe(int fd, bool parallelDevice, bool statusReadable, DWORD controlId,
                         LPWSTR out, DWORD outSize, LPDWORD returned);
