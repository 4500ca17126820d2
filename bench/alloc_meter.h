// The engine's memory, as the benchmark sees it: the link wraps malloc, calloc,
// realloc and free for the engine's archive (--wrap), so every block the engine
// obtains or gives back passes through here, counted by its usable size; and
// mprotect and munmap, so that the blocks the engine keeps in mappings of their
// own count with the part opened for reading and writing. The
// benchmark's own strings and the benchmark library allocate elsewhere and are
// not counted.
#pragma once

#include <cstdint>

// Bytes the engine holds now.
int64_t EngineLiveBytes();
// The most the engine has held since the last ResetEnginePeak().
int64_t EnginePeakBytes();
// Starts a new peak from what is held now.
void ResetEnginePeak();
