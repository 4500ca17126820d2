// The command's own port monitor: a MONITOR table that writes what the
// library sends to a file, standard output, a device, or memory. It answers
// the parallel-port probes as a port in hardware ECP mode only when the
// output is a real parallel port device (then the status byte is the
// device's own); otherwise both probes fail and the port is of the other
// kind whatever its name. A write that the output refuses fails with
// ERROR_CANCELLED, which ends the job's output on every port kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// A regular file takes what the library sends in large writes: the library
// sends a page in writes of 1024 bytes, and a system call for each costs
// more than the page's translation takes per byte. Devices, pipes and the
// terminal get every write as it comes, so that a plotter starts at once and
// a write it refuses fails the write it belongs to.
constexpr size_t kFileWriteBytes = size_t{256} << 10;

struct FilePortTarget {
    int fd = -1;                             // written with write(2) when >= 0
    bool ownsFd = false;                     // opened here, closed by CloseFilePortTarget
    std::vector<uint8_t>* memory = nullptr;  // else appended here
    bool parallelDevice = false;             // fd is a parallel port device
    int writeErrno = 0;                      // the first failure of write(2), 0 when none
    bool gathered = false;                   // fd is a regular file: writes gather in `pending`
    std::vector<uint8_t> pending;            // bytes taken and not yet written to fd
};

extern FilePortTarget filePort;

// The table: OpenPort, StartDocPort, WritePort, ReadPort, EndDocPort,
// ClosePort and GetPrinterDataFromPort.
MONITOR FilePortTable();

// Opens `path` for the port ("-" is standard output): a regular file is
// created or emptied, a device opened for writing. Returns false with `error`
// naming the path and the reason.
bool OpenFilePortTarget(const std::string& path, std::string& error);
// Closes what OpenFilePortTarget opened, writing what is gathered first.
// False, with `error` naming the path and the reason, when the bytes could
// not all be written or the close failed.
bool CloseFilePortTarget(const std::string& path, std::string& error);
