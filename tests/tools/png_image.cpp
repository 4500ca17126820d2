/*
 * Decodes a PNG into packed RGB bytes. ReadPng loads the whole file, walks its chunks to take the
 * header and gather the compressed data, inflates that in one call, then undoes the filter of each
 * row with the help of the row above. A failure returns at once with error set and ok still false,
 * so a caller must look at ok before it uses the pixels.
 */
#include "tests/tools/png_image.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

uint32_t Be32(const uint8_t* p) {
    // Each byte is widened before its shift: as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Picks the neighbour closest to a + b - c. With a = 10, b = 20, c = 15 the estimate is 15, so c
// wins. Ties go to a, then b, the order PNG encoders use too.
int Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

uint32_t PngImage::Pixel(uint32_t x, uint32_t y) const {
    if (x >= width || y >= height) return 0;
    const uint8_t* p = &rgb[(size_t{y} * width + x) * 3];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

PngImage ReadPng(const std::string& path) {
    PngImage img;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin())) {
        img.error = "not a PNG file";
        return img;
    }
    int channels = 0;
    std::vector<uint8_t> compressed;
    // A chunk is 12 bytes besides its data: length, type and checksum, four each. The length is
    // compared by subtraction, so a huge value cannot wrap the sum.
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t length = Be32(&file[at]);
        if (length > file.size() - at - 12) break;
        std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const uint8_t* data = &file[at + 8];
        if (type == "IHDR" && length >= 13) {
            img.width = Be32(data);
            img.height = Be32(data + 4);
            if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0) {
                img.error = "only 8-bit RGB or RGBA without interlace is read";
                return img;
            }
            channels = data[9] == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks, so they are joined before
            // inflating.
            compressed.insert(compressed.end(), data, data + length);
        } else if (type == "IEND") {
            break;
        }
        at += 12 + size_t{length};
    }
    // channels is still 0 when no header chunk was met. The size limits also bound the buffers
    // allocated below.
    if (channels == 0 || img.width == 0 || img.height == 0 || img.width > 20000 ||
        img.height > 20000) {
        img.error = "no usable image header";
        return img;
    }
    size_t stride = size_t{img.width} * channels;
    // Each row starts with a filter byte: 10 RGB pixels take 31 bytes.
    std::vector<uint8_t> raw((stride + 1) * img.height);
    // Holds the buffer's capacity on entry and the inflated size on return; a shorter result is
    // refused.
    uLongf rawLength = raw.size();
    if (uncompress(raw.data(), &rawLength, compressed.data(), compressed.size()) != Z_OK ||
        rawLength != raw.size()) {
        img.error = "the image data does not inflate";
        return img;
    }
    std::vector<uint8_t> prev(stride, 0), row(stride);
    img.rgb.resize(size_t{img.width} * img.height * 3);
    for (uint32_t y = 0; y < img.height; ++y) {
        const uint8_t* line = &raw[y * (stride + 1)];
        int filter = line[0];
        for (size_t i = 0; i < stride; ++i) {
            // a is the same channel of the pixel to the left, already unfiltered; b lies above and
            // c above left. Outside the image they count as 0.
            int a = i >= static_cast<size_t>(channels) ? row[i - channels] : 0;
            int b = prev[i];
            int c = i >= static_cast<size_t>(channels) ? prev[i - channels] : 0;
            int x = line[1 + i];
            switch (filter) {
                case 0:
                    break;
                case 1:
                    x += a;
                    break;
                case 2:
                    x += b;
                    break;
                case 3:
                    x += (a + b) / 2;
                    break;
                case 4:
                    x += Paeth(a, b, c);
                    break;
                default:
                    img.error = "unknown row filter";
                    return img;
            }
            // Filter sums wrap modulo 256: 250 + 10 is stored as 4.
            row[i] = static_cast<uint8_t>(x);
        }
        for (uint32_t px = 0; px < img.width; ++px) {
            for (int k = 0; k < 3; ++k) {
                img.rgb[(size_t{y} * img.width + px) * 3 + k] = row[px * channels + k];
            }
        }
        // The finished row becomes the one above; the old buffer can be reused because only bytes
        // already rewritten are read from row.
        prev.swap(row);
    }
    img.ok = true;
    return img;
}
