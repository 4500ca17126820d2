// The monitor's registry settings.
#pragma once

#include <cstdint>

#include "common/text.h"

struct DwordSetting {
    bool found;
    uint32_t value;
};

// The value `valueName` of the key `key` below HKEY_LOCAL_MACHINE; found only
// when it is stored as a DWORD (any other type counts as absent).
DwordSetting ReadDwordSetting(const WideChar* key, const WideChar* valueName);
