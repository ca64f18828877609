#pragma once

#include "codecs/ByteSource.h"
#include "codecs/Limits.h"
#include "imaging/DecodeCheck.h"

#include <cstdint>

namespace imaging::detail {

// A probe reads `file` from its start through the whole picture without keeping it (decoding only
// what can decide whether it is refused), and gives its stored width. False when the file is not
// of its format, does not decode, or would cost more than `budget`. Nothing is written anywhere.
using Probe = bool (*)(codecs::ByteSource& file, const codecs::Budget& budget, const DecodeCheckOptions& options,
                       std::uint32_t& width);

bool ProbeBmp(codecs::ByteSource& file, const codecs::Budget& budget, const DecodeCheckOptions& options,
              std::uint32_t& width);
bool ProbeJpeg(codecs::ByteSource& file, const codecs::Budget& budget, const DecodeCheckOptions& options,
               std::uint32_t& width);
bool ProbePng(codecs::ByteSource& file, const codecs::Budget& budget, const DecodeCheckOptions& options,
              std::uint32_t& width);
bool ProbeTiff(codecs::ByteSource& file, const codecs::Budget& budget, const DecodeCheckOptions& options,
               std::uint32_t& width);

}  // namespace imaging::detail
