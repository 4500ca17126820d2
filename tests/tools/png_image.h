// A small PNG decoder for the browser test's screenshots: 8-bit RGB or RGBA,
// not interlaced, which is what a headless browser writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PngImage {
    bool ok = false;
    std::string error;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes per pixel, row after row

    // The pixel at (x, y) as 0xRRGGBB; 0 outside the image.
    uint32_t Pixel(uint32_t x, uint32_t y) const;
};

PngImage ReadPng(const std::string& path);
