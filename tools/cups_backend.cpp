// The CUPS backend "cutmon": CUPS runs it with the device URI as argv[0]
// (and in DEVICE_URI); with no arguments it lists the plotter devices it can
// see, with "job-id user title copies options [file]" it sends the job to the
// device through the library, as `cutmon translate` does.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/cups_backend_devices.h"
#include "tools/cups_backend_job.h"
#include "tools/cups_backend_options.h"
#include "tools/cups_backend_port.h"

namespace {

// A PPD larger than this is not a plotter's: its defaults are not looked for.
constexpr std::streamsize kPpdLimit = 4 << 20;

extern "C" void OnTerm(int) {
    backendCancelRequested = 1;
}

void CatchSignals() {
    struct sigaction term {};
    term.sa_handler = OnTerm;
    sigemptyset(&term.sa_mask);
    // No SA_RESTART: a write or read waiting on the device or the job returns,
    // so the cancel is seen at once.
    sigaction(SIGTERM, &term, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // A device whose other side is closed fails the write with EPIPE instead.
    sigaction(SIGPIPE, &ignore, nullptr);
}

std::string ReadPpd(const char* path) {
    if (path == nullptr || *path == 0) return {};
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "WARNING: The PPD %s cannot be read: its defaults are not used\n",
                     path);
        return {};
    }
    std::string text(static_cast<size_t>(kPpdLimit), '\0');
    f.read(text.data(), kPpdLimit);
    text.resize(static_cast<size_t>(f.gcount()));
    return text;
}

bool ParseCount(const char* text, uint32_t& value) {
    std::optional<uint32_t> n = ParseSettingNumber(text != nullptr ? text : "");
    if (!n) return false;
    value = *n;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        const char* root = std::getenv("CUTMON_DEVICE_ROOT");
        for (const std::string& line :
             ListPlotterDevices(root != nullptr && *root != 0 ? root : "/dev")) {
            std::printf("%s\n", line.c_str());
        }
        return kBackendOk;
    }
    if (argc != 6 && argc != 7) {
        std::fputs("Usage: cutmon job-id user title copies options [file]\n", stderr);
        return kBackendFailed;
    }
    CatchSignals();

    const char* uri = std::getenv("DEVICE_URI");
    std::string deviceUri = uri != nullptr && *uri != 0 ? uri : argv[0];
    BackendJob job;
    job.devicePath = DevicePathOfUri(deviceUri);
    if (job.devicePath.empty()) {
        std::fprintf(stderr,
                     "ERROR: The device URI \"%s\" names no device: it must be "
                     "cutmon:/path/of/the/device\n",
                     deviceUri.c_str());
        return kBackendStop;
    }
    job.portName = PortNameOfDevice(job.devicePath);
    if (const char* printer = std::getenv("PRINTER"); printer != nullptr && *printer != 0) {
        job.printer = FromUtf8(printer);
    }
    uint32_t n = 0;
    if (ParseCount(argv[1], n)) job.jobId = n;
    job.copies = ParseCount(argv[4], n) && n >= 1 && n <= 9999 ? static_cast<int>(n) : 1;
    if (argc == 7) job.file = argv[6];
    job.settings =
        ResolveBackendSettings(ParseBackendOptions(argv[5]), ReadPpd(std::getenv("PPD")));
    return RunBackendJob(job);
}
