// Translated text on its way to the current port.
#pragma once

#include <cstdint>

// Sends bytes to the current port. Nonzero when they reached it (or output is
// stopped), 0 when not.
int32_t FlushOutput(const uint8_t* data, int32_t length);
