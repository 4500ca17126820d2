/*
 * Plays the spooler's part for one document, collecting the result of each call to the monitor's
 * table in a DocumentRun. A failed write only clears a flag, so the remaining pieces, EndDocPort
 * and ClosePort still follow. The fake port's table is a local, so the handle opened with it must
 * be closed before returning.
 */
#include "tests/win32/document_run.h"

#include <algorithm>

#include "tests/support/fake_port.h"

namespace {

// The spooler's level-1 document information, laid out as the platform's.
struct DocumentInfo {
    LPWSTR docName;
    LPWSTR outputFile;
    LPWSTR datatype;
};

}  // namespace

DocumentRun RunDocument(const MONITOR& monitor, const WideChar* port, const WideChar* printer,
                        const std::string& job, size_t writeSize) {
    DocumentRun run;
    HANDLE handle = nullptr;
    MONITOR portMonitor = FakePortTable();
    run.opened = monitor.pfnOpenPortEx(const_cast<LPWSTR>(port), const_cast<LPWSTR>(printer),
                                       &handle, &portMonitor);
    if (!run.opened) return run;
    WideChar name[] = CUTMON_WIDE("job");
    DocumentInfo doc = {name, nullptr, nullptr};
    run.started = monitor.pfnStartDocPort(handle, const_cast<LPWSTR>(printer), 42, 1,
                                          reinterpret_cast<LPBYTE>(&doc));
    if (run.started) {
        // Advances by writeSize, which must not be zero, whatever count was reported: 20 bytes by
        // 7 go out as 7, 7 and 6.
        for (size_t at = 0; at < job.size(); at += writeSize) {
            DWORD length = static_cast<DWORD>(std::min(writeSize, job.size() - at));
            DWORD written = 0;
            auto* data = reinterpret_cast<LPBYTE>(const_cast<char*>(job.data() + at));
            if (!monitor.pfnWritePort(handle, data, length, &written)) run.allWritesOk = FALSE;
            run.lengths.push_back(length);
            run.written.push_back(written);
        }
        run.ended = monitor.pfnEndDocPort(handle);
    }
    run.closed = monitor.pfnClosePort(handle);
    return run;
}
