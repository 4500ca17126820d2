// The port for benchmarks: FlushOutput that counts the bytes and keeps none.
#pragma once

#include <cstdint>

void ResetNullFlush();
int64_t NullFlushBytes();
