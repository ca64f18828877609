#pragma once

#include "stitching/PhotoReader.h"

#include <atomic>
#include <string>

namespace stitching {

// Whether Hugin's tools, which read a photo's pixels as stored, need a copy of it made by us: one
// turned by its EXIF Orientation, or one of inks (CMYK, YCCK), which they cannot read as colour.
bool NeedsUprightCopy(const PhotoInfo& photo);

struct UprightCopy {
    enum class Outcome { kMade, kUnreadable, kFailed, kStopped };
    Outcome outcome = Outcome::kFailed;
    std::string tiff;  // the photo upright as 8-bit RGB, uncompressed, when made
};

// The photo at `path` as a TIFF file Hugin's tools read as the project describes it.
UprightCopy MakeUprightCopy(const std::string& path, const std::atomic<bool>* stop);

}  // namespace stitching
