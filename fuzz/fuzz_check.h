// The invariants of the fuzz targets. A broken one prints what broke and
// aborts, which libFuzzer reports as a crash and saves the input that did it.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void FuzzInvariantBroken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition)                                                  \
    do {                                                                       \
        if (!(condition)) FuzzInvariantBroken(#condition, __FILE__, __LINE__); \
    } while (0)
