#include "bench/null_flush.h"

#include "monitor/flush_output.h"

namespace {
// 64-bit, as many int32_t lengths can sum past 2 GiB.
int64_t flushedBytes = 0;
}

void ResetNullFlush() {
    flushedBytes = 0;
}
int64_t NullFlushBytes() {
    return flushedBytes;
}

int32_t FlushOutput(const uint8_t*, int32_t length) {
    flushedBytes += length;
    return 1;
}
