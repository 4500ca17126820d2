// A generated page large enough that the stages which split their work over
// the cores do split it (tens of thousands of segments: loose lines to join,
// lines drawn in pieces, squares inside a frame, two pens), run by the Linux
// build and by the DLL under Wine; its bytes are compared through a digest, so
// that no megabyte of expected output is kept beside the small fixtures.
#pragma once

#include <cstdint>
#include <string>

// The whole job, header included; the same text on every run and platform.
std::string LargePageJob();

// FNV-1a over the bytes, as 16 hex digits.
std::string BytesDigest(const std::string& bytes);
