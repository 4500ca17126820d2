// Boxes, parents and the largest pen of a page's chains.
#pragma once

void ComputeChainBounds();
