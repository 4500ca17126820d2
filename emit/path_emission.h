// Writes a finished page: pending text, the ordered chains, the held-back text.
#pragma once

#include <cstdint>

// Returns 1 when every flush succeeded, 0 when one failed.
int32_t EmitPage(int32_t sortMode);
