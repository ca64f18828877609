#pragma once

#include "stitching/ProjectReader.h"

#include <optional>

namespace stitching {

// Where a full circle of photos is best cut open, in degrees of yaw (-180 to 180): the middle of
// the longest stretch of the horizon that one photo sees alone (else the fewest), so that the
// panorama's left and right edges come from one photo and join without a seam. Nothing when the
// photos' horizontal fields, as the project places them, leave any of the horizon unseen.
std::optional<double> RingCut(const Project& project);

}  // namespace stitching
