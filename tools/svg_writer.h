// Draws what the plotter will do as an SVG document: every cut in its true
// shape with the plotter's axes (y up), scaled to fit; one path element per
// chain, coloured along the cutting order by a perceptual ramp from the first
// chain to the last; the lifted travel as thin dashed lines; a mark at every
// chain start, numbered where the number stays readable; one group per pen;
// pages one below the other; and a legend with the job's figures.
//
// Structure a reader can rely on (the tests do): each page is a <g
// class="page" id="pageN">; in it one <g class="pen" data-pen="P"> per pen in
// the order pens first appear, holding <path class="chain" data-chain="K">
// elements in cutting order; one <path class="travel"> with one "M ... L ..."
// subpath per lift that moves the blade; one <path class="starts"> with the
// marks; <text class="label"> numbers. The legend's figures are <text> elements
// with the ids legend-chains, legend-segments, legend-length,
// legend-input-travel, legend-travel, legend-ratio and legend-lifts.
#pragma once

#include <string>
#include <vector>

#include "tools/output_reader.h"

// The figure a page's legend cannot take from the output: the lifted travel
// that cutting the page's chains in the input's order would make.
struct InputTravel {
    bool known = false;
    std::vector<double> perPage;  // by page, as the input analysis found them
};

// The ramp's colour at t in [0, 1] as "#rrggbb"; t outside is clamped.
std::string RampColour(double t);

std::string WriteSvg(const OutputReading& reading, const InputTravel& input,
                     const std::string& title);
