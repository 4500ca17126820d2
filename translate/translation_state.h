// Set-up and release of the whole translation state of a job and its pages.
#pragma once

#include <cstdint>

// Returns 0, or -3 when the store or the tables cannot be obtained (then nothing
// of the store or tables is held).
int32_t InitTranslation(int32_t samePoint, int32_t sameBlock, bool firstOfJob);
// Frees the page's store and tables; keeps the output buffer and the carry.
void ReleaseTranslation();
