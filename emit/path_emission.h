// Writes a finished page back as plotter commands: the pending text, the
// ordered chains, the held-back text. State: state.output, state.interp's
// last-written attribute words and window corners, state.store (consumed by
// the output walk).
#pragma once

#include <cstdint>

// Orders the page with OrderChains(sortMode) and sends, in this order:
//   1. the pending text (the staging buffer, up to the saved position in the
//      Trailer phase), closed by a newline;
//   2. every chain in cutting order: "J" pen and a space when the pen differs
//      from the previous chain's (starting from pen 0) and the input selected
//      pens; then per segment its changed attribute commands (EmitAttributes)
//      and one line of text ("M"/"D" for a Polyline, "WP", "BZ", ")" with the
//      digit 1 when continuing, else 0), coordinates in tenths;
//   3. the held-back text of the Trailer phase, closed by a newline, sent
//      straight from the trailer buffer.
// Every byte is written as WriteChar's rule writes it, so the port sees exact
// 1024-byte buffers and then the rest at the end: each piece of a line (a
// point with the characters around it) is formatted in place when the
// buffer has room for its longest text, else appended by the rule. The walk
// is read ahead by a scout (paths/chain_scout.h), so that the segments of
// the chains ahead are in cache when their turn comes. Leaves the phase
// Drawing.
//
// On a page of many chains the chains' text is formatted in parts on the
// machine's cores (common/parallel.h), each part into a block of its own, and
// then sent in order through the staging buffer exactly as above: the same
// bytes, the same flushes. The blocks are index memory (AllocateIndexMemory):
// without them the chains are written one by one on this thread.
//
// Returns 1 when every flush succeeded. Returns 0 when the pending text could
// not be sent (nothing else is sent), when a flush failed while a chain was
// written (output stops after that chain), or when a final flush failed. When
// ordering fails no chain is written, the texts are still sent and the result
// is 1. Allocates nothing but the parts' blocks.
int32_t EmitPage(int32_t sortMode);
