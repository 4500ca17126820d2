// The devices the CUPS backend writes to: which port kind a device path
// stands for, the device URI's path, and the listing of plotter devices that
// CUPS asks for when it runs the backend without arguments.
#pragma once

#include <string>
#include <vector>

#include "platform/posix/posix_platform.h"

// The path that a "cutmon:" device URI names ("cutmon:/dev/usb/lp0", also
// "cutmon:///dev/usb/lp0"), with %XX escapes decoded. Empty when the URI is
// of another scheme or names no absolute path.
std::string DevicePathOfUri(const std::string& uri);

// The port name the library is given for `path`, which decides the port
// kind: "USB<n+1 in 3 digits>" for a USB printer node (".../usb/lpN", or a
// character device of the USB printer driver), "LPT<n+1>:" for a parallel
// port ("/dev/lpN", or a character device of the parallel printer driver),
// "FILE:" for anything else.
WideString PortNameOfDevice(const std::string& path);

// The lines of the device listing for the devices below `devRoot` (normally
// "/dev"): "<root>/usb/lp*" and "<root>/lp*" as "direct", "<root>/ttyUSB*" as
// "serial", each in name order, as
//   class cutmon:PATH "Unknown" "Cutting plotter, <what> PATH"
// An entry counts when it exists and is not a folder.
std::vector<std::string> ListPlotterDevices(const std::string& devRoot);
