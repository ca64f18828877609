#pragma once

#include <atomic>
#include <string>

namespace quiltwise {

// Whether the photo at `path` (file system bytes) is a regular file that decodes in full: a JPEG
// with no corrupt data (libjpeg's warnings count as failure, as a truncated or garbled file gives
// them), in whatever colour space libjpeg reads it, or a BMP, PNG or TIFF that decodes. The work
// is bounded as for a thumbnail: the scans, the memory (a progressive JPEG's coefficients) and the
// work of the decode follow the file's size, so a small file of thousands of scans is refused
// quickly (codecs::PhotoLimits). `stop`, when given, is polled between scans and rows: once
// raised, the check ends at once with false.
bool PhotoDecodes(const std::string& path, const std::atomic<bool>* stop = nullptr);

}  // namespace quiltwise
