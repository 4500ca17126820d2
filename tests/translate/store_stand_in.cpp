/*
 * Logs each InitPathStore and ReleasePathStore call in standInStore, even an init told to fail.
 */
#include "tests/translate/store_stand_in.h"

#include "paths/path_store.h"

StandInStore standInStore;

int32_t InitPathStore(int32_t samePoint10, int32_t sameBlock10) {
    standInStore.inits.emplace_back(samePoint10, sameBlock10);
    return standInStore.failInit ? -3 : 0;
}

void ReleasePathStore() {
    ++standInStore.releases;
}
