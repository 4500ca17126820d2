#include "monitor/flush_output.h"
#include "tests/support/recording.h"

RecordedFlushes recordedFlushes;

void ResetRecordedFlushes() {
    recordedFlushes = RecordedFlushes{};
}

int32_t FlushOutput(const uint8_t* data, int32_t length) {
    RecordedFlushes& r = recordedFlushes;
    r.lengths.push_back(length);
    const int32_t n = static_cast<int32_t>(r.lengths.size());
    // n starts at 1, so a failFlush of 0 matches nothing; failFrom needs its own zero test, or 0
    // would fail every call.
    if (n == r.failFlush || (r.failFrom != 0 && n >= r.failFrom)) return 0;
    if (length > 0)
        r.bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return 1;
}
