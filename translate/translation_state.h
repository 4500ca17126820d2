// Set-up and release of the whole translation state of a job and its pages: the
// interpreter's tables, words and drawing state, the output buffer, the reader's
// carry, and the path store.
#pragma once

#include <cstdint>

// Sets every translation field to its starting value and creates the path store
// with InitPathStore(samePoint x 10, sameBlock x 10) (saturated). firstOfJob: the
// staging buffer's capacity is set and nothing carried is kept. Otherwise (a page
// end): the bytes saved at the page end (pageCarry) become the pending bytes that
// the next call of the interpreter reads first; pendingLength and the end-of-carry
// stop are left as they are. The carry (64 KiB) is obtained when not held.
// Returns 0, or kNoMemory when the window or line-type table, the carry or the store
// cannot be obtained: then no table and no store is held (a carry holding the
// bytes of a page end is kept).
int32_t InitTranslation(int32_t samePoint, int32_t sameBlock, bool firstOfJob);
// Frees the page's store, tables and trailer. Keeps the staging buffer, and the
// carry while it holds bytes saved at a page end; otherwise the carry is freed too
// (its contents are of no use to the next job).
void ReleaseTranslation();
