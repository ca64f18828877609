#pragma once

#include "ImageFile.h"

#include <cstdint>
#include <cstdio>

namespace imaging::detail {

// A decoder reads `file` from its current position, which is the start, through the whole picture
// without keeping it, and gives its stored width. False when the file is not of its format, does
// not decode, or lies beyond `limits`. Nothing is written to standard output or error.
using Decoder = bool (*)(std::FILE* file, const ImageLimits& limits, std::uint32_t& width);

bool DecodeBmp(std::FILE* file, const ImageLimits& limits, std::uint32_t& width);
bool DecodeJpeg(std::FILE* file, const ImageLimits& limits, std::uint32_t& width);
bool DecodePng(std::FILE* file, const ImageLimits& limits, std::uint32_t& width);
bool DecodeTiff(std::FILE* file, const ImageLimits& limits, std::uint32_t& width);

inline bool WithinPixelLimit(std::uint64_t width, std::uint64_t height, const ImageLimits& limits)
{
    // Both are below 2^32, so the product cannot wrap.
    return width * height <= limits.maxPixels;
}

}  // namespace imaging::detail
