// The library's one factor from store angles (thousandths of a degree) to
// radians.
#pragma once

// Radians per thousandth of a degree, as this decimal. It is a little below
// the exact value (pi / 180000 = 1.74532925199e-5), and every stored arc point,
// every arc box and the current point after an arc depend on that to the last
// bit: cos(360000 k) * 1000 is just under 1000. Anything that must match the
// output uses this factor; only a picture of the output may use the exact one.
constexpr double kAngleToRadians = 1.7453292e-5;
