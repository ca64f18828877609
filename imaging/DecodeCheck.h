#pragma once

#include "codecs/Jpeg.h"
#include "codecs/Limits.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace imaging {

struct DecodeCheckOptions {
    // kIgnore accepts a JPEG as a full decode draws it, and skips the entropy-coded data that can
    // only ever draw warnings; a stricter policy decodes every scan.
    codecs::WarningPolicy jpegWarnings = codecs::WarningPolicy::kIgnore;
    // Tries the JPEG decoder before the detection order.
    bool jpegFirst = false;
    // Polled between scans, rows and chunks; raised, the check ends with no answer.
    const std::atomic<bool>* stop = nullptr;
};

// Whether the regular file at `path` (file system bytes) decodes in full: it is read through the
// decoder of its format to the end without keeping the picture, trying BMP, JPEG, PNG and TIFF in
// that order, within `limits`. The stored width (no orientation applied) of the first that
// decodes it; none for anything else, a FIFO or device included.
std::optional<std::uint32_t> DecodedWidth(const std::string& path, const codecs::ImageLimits& limits,
                                          const DecodeCheckOptions& options = {});

}  // namespace imaging
