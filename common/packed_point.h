// A point of the store as one 64-bit word: x in the low 32 bits, y in the high
// 32 bits, both signed store units (tenths of the plotter unit).
#pragma once

#include <cstdint>

using PackedPoint = uint64_t;

inline PackedPoint PackPoint(int32_t x, int32_t y) {
    return static_cast<uint64_t>(static_cast<uint32_t>(x)) |
           (static_cast<uint64_t>(static_cast<uint32_t>(y)) << 32);
}
inline int32_t PointX(PackedPoint p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p));
}
inline int32_t PointY(PackedPoint p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p >> 32));
}
