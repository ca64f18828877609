#pragma once

#include "imaging/Budget.h"

#include <cstdint>
#include <cstdio>

namespace imaging::detail {

// A decoder reads `file` from its current position, which is the start, through the whole picture
// without keeping it (decoding only what can decide whether it is refused), and gives its stored
// width. False when the file is not of its format, does
// not decode, or would cost more than `budget`. Nothing is written to standard output or error.
using Decoder = bool (*)(std::FILE* file, const Budget& budget, std::uint32_t& width);

bool DecodeBmp(std::FILE* file, const Budget& budget, std::uint32_t& width);
bool DecodeJpeg(std::FILE* file, const Budget& budget, std::uint32_t& width);
bool DecodePng(std::FILE* file, const Budget& budget, std::uint32_t& width);
bool DecodeTiff(std::FILE* file, const Budget& budget, std::uint32_t& width);

}  // namespace imaging::detail
