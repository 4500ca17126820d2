// Generated jobs of command text whose figures sit where the tie-breaks of the
// path stages are decided: points on a coarse grid (equal distances and equal
// costs everywhere), ends exactly at a join tolerance and one unit past it,
// boxes exactly at the nesting slack and one unit past it, rings of every
// segment kind entered at equal cost, pieces of a figure drawn back to front
// and out of order, figures nested in figures, pens, windows and line types
// changed between figures and inside them, and page ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct JobPlan {
    int32_t figures = 12;  // figures per page
    int32_t pages = 1;     // pages of the job: a "TT0" between two pages
    // How many distinct windows and user-defined line types the job picks
    // from: few give repeats, many make the tables grow.
    int32_t windowPool = 4;
    int32_t lineTypePool = 4;
    bool farOut = false;  // some figures near the ends of the int32 range
    // Ahead of the figures of the first page: a snaking path of this many pieces,
    // every other piece drawn first, so that hundreds of chains are open at once
    // and the indexes grow.
    int32_t snakePieces = 0;
    // Instead of figures: one page of more chains than the chain array first
    // holds, most of them absorbed before it fills, so that compaction moves
    // the chains the indexes know, and more segments than the segment array
    // first holds. Meant for SamePoint 1 or 2 (its pieces lie 100 apart).
    bool compaction = false;
};

// The job as a list of complete commands, each with the separator that follows
// it, so that dropping one leaves a readable job. Equal seeds and plans give
// equal jobs on every platform.
std::vector<std::string> GenerateJob(uint32_t seed, const JobPlan& plan);

// The commands joined into the job's text.
std::string JobText(const std::vector<std::string>& commands);
