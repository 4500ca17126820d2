// What describes a job's input rather than what the plotter does: the commands
// of each page, the library's chains (open and closed) and their nesting, and
// the lifted travel that cutting the chains in the input's own order would make.
//
// Runs the engine's translation directly, without ports: the job header is
// read as the write path reads it; the data is interpreted in writes of
// `writeSize` bytes (as the command does, so that a refused shape drops the
// same bytes); at every page end, and for the last page, the page's chains are
// completed and kept in creation order (sort mode 0) and walked as emission
// walks them. The blade starts every page at the origin. Output is stopped
// for the whole run, so nothing is sent anywhere.
//
// When a page's translation state cannot be set up for want of memory (the
// first page or one after a page end alike), the analysis fails (ok false, the
// error names the page) and holds nothing: the write path would send the rest
// of the job unchanged from that page on, and this run cannot tell whether the
// run it describes would have the memory.
//
// Leaves the MonitorState reset (the caller's translation run starts clean).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct InputPage {
    int64_t commands = 0;  // commands read, the page-end command included
    int32_t chains = 0;
    int32_t openChains = 0;
    int32_t closedChains = 0;
    int32_t deepestNesting = 0;  // 1 for figures inside no other, 2 for one level inside ...
    double travel = 0;           // lifted travel in input order, in plotter units
    int32_t lifts = 0;           // in input order
};

struct InputAnalysis {
    bool ok = false;
    std::string error;        // when not ok
    bool translated = false;  // the header asks for translation; else the job passes through
    std::vector<InputPage> pages;
};

InputAnalysis AnalyseInput(const uint8_t* data, size_t length, int32_t samePoint, int32_t sameBlock,
                           size_t writeSize);
