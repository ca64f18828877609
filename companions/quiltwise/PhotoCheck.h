#pragma once

#include <string>

namespace quiltwise {

// The most pixels a photo may have; a larger one is refused rather than decoded.
inline constexpr unsigned long long kMaxPhotoPixels = 250ull * 1000 * 1000;

// Whether the photo at `path` (file system bytes) is a regular file that decodes in full: a JPEG
// with no corrupt data (libjpeg's warnings count as failure, as a truncated or garbled file gives
// them), or a PNG or TIFF that the imaging kit decodes. Memory stays within a few scan lines (a
// progressive JPEG: its coefficients, bounded by kMaxPhotoPixels).
bool PhotoDecodes(const std::string& path);

}  // namespace quiltwise
