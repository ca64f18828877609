#pragma once

#include "stitching/PhotoReader.h"

#include <atomic>
#include <string>

namespace stitching {

// Whether Hugin's tools, which read a photo's pixels as stored, need a copy of it made by us: one
// turned by its EXIF Orientation, or one of inks (CMYK, YCCK), which they cannot read as colour.
bool NeedsUprightCopy(const PhotoInfo& photo);

enum class CopyOutcome {
    kWritten,
    kUnreadable,  // the photo could not be read
    kNotWritten,  // the copy could not be written (a full disk)
    kStopped,
};

// Writes the photo at `path` upright, as 8-bit RGB, to the TIFF file `copyPath` (replaced whole;
// a file that can be made again: not synced).
CopyOutcome WriteUprightCopy(const std::string& path, const std::string& copyPath, const std::atomic<bool>* stop);

}  // namespace stitching
