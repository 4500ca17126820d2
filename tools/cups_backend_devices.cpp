/*
 * Decodes device URIs into paths, derives from a path the port name that tells the library the
 * port kind, and lists candidate device nodes. A job's path comes from DevicePathOfUri and then
 * goes to PortNameOfDevice, which judges by the path's text first and lets the node's driver major
 * overrule it. The listing runs separately, scanning folders through Entries. No state is kept, so
 * each call sees the file system as it is at that moment.
 */
#include "tools/cups_backend_devices.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>

namespace {

// The kernel's character device majors of the parallel and the USB printer
// drivers: a node of either counts whatever it is called.
constexpr unsigned kParallelPrinterMajor = 6;
constexpr unsigned kUsbPrinterMajor = 180;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The number at the end of a node's name ("lp3" -> 3), or -1.
long TrailingNumber(const std::string& name) {
    size_t i = name.size();
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    // Over six digits also gives -1, which keeps stol far from overflow: "lp1234567" counts as
    // having no number.
    if (i == name.size() || name.size() - i > 6) return -1;
    return std::stol(name.substr(i));
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

std::vector<std::string> Entries(const std::string& folder, const char* prefix) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened, such as a missing "usb", gives an empty list and no error.
    if (dir == nullptr) return names;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (!StartsWith(name, prefix) || name.size() == std::string(prefix).size()) continue;
        struct stat st {};
        // stat follows links, so a link to a node counts and a dangling one is dropped.
        if (stat((folder + "/" + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order. The sort is by text, so "lp10" comes before "lp2".
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string DevicePathOfUri(const std::string& uri) {
    const std::string scheme = "cutmon:";
    if (!StartsWith(uri, scheme.c_str())) return {};
    std::string rest = uri.substr(scheme.size());
    if (StartsWith(rest, "///")) rest = rest.substr(2);
    if (rest.empty() || rest[0] != '/') return {};
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        // An incomplete or non-hex escape, such as "%4" at the end, is kept as written.
        if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 &&
            HexValue(rest[i + 2]) >= 0) {
            char c = static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            // A zero byte would cut the path short wherever it is passed on as a C string.
            if (c == 0) return {};
            path += c;
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

WideString PortNameOfDevice(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    long number = StartsWith(name, "lp") ? TrailingNumber(name) : -1;
    bool usb =
        number >= 0 && folder.size() >= 4 && folder.compare(folder.size() - 4, 4, "/usb") == 0;
    // Rebuilding the name rejects leading zeros: "lp03" yields 3, but "lp3" is not "lp03".
    bool parallel = !usb && number >= 0 && name == "lp" + std::to_string(number);
    struct stat st {};
    // The driver major outranks the name, so a link called "plotter" to a USB printer node is
    // still USB. With no number in the name, the minor stands in: minor 2 gives "USB003".
    if (stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
        if (major(st.st_rdev) == kUsbPrinterMajor) usb = true, parallel = false;
        if (major(st.st_rdev) == kParallelPrinterMajor) parallel = true, usb = false;
        if (number < 0) number = static_cast<long>(minor(st.st_rdev));
    }
    if (number < 0) number = 0;
    char text[32];
    if (usb) {
        // The remainder keeps the number to three digits: lp0 gives "USB001", lp999 gives
        // "USB000".
        std::snprintf(text, sizeof text, "USB%03ld", (number + 1) % 1000);
        return FromUtf8(text);
    }
    if (parallel) {
        std::snprintf(text, sizeof text, "LPT%ld:", number + 1);
        return FromUtf8(text);
    }
    return u"FILE:";
}

std::vector<std::string> ListPlotterDevices(const std::string& devRoot) {
    struct Kind {
        const char* folder;
        const char* prefix;
        const char* deviceClass;
        const char* what;
    };
    // The order here is the order of the listing. An empty folder means the root itself.
    const Kind kinds[] = {
        {"/usb", "lp", "direct", "USB printer port"},
        {"", "lp", "direct", "parallel port"},
        {"", "ttyUSB", "serial", "USB serial adapter"},
    };
    std::vector<std::string> lines;
    for (const Kind& k : kinds) {
        std::string folder = devRoot + k.folder;
        for (const std::string& name : Entries(folder, k.prefix)) {
            // "/dev/lp" holds parallel ports only: "lpX" that are not numbered
            // are something else.
            long n = TrailingNumber(name);
            if (std::string(k.prefix) == "lp" && name != "lp" + std::to_string(n)) continue;
            std::string path = folder + "/" + name;
            lines.push_back(std::string(k.deviceClass) + " cutmon:" + path +
                            " \"Unknown\" \"Cutting plotter, " + k.what + " " + path + "\"");
        }
    }
    return lines;
}
