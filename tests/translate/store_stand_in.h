// A stand-in for the path store's creation and release, so that the translation
// state is tested alone: it records the arguments and can be told to fail.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct StandInStore {
    std::vector<std::pair<int32_t, int32_t>> inits;  // arguments of every InitPathStore
    int32_t releases = 0;
    bool failInit = false;  // InitPathStore returns -3
};
extern StandInStore standInStore;
