#pragma once

#include "stitching/MatchGraph.h"
#include "stitching/PhotoReader.h"

#include <optional>
#include <string>
#include <vector>

namespace stitching {

// What pto_gen's default is for a photo whose EXIF tells no focal length.
inline constexpr double kDefaultFieldOfView = 50.0;

// The horizontal field of view, in degrees, taken for an upright photo of `width` x `height` whose
// EXIF tells none: pto_gen's default across its longer side, so that photos of one camera, some
// held upright, share a focal length (with 50 degrees across each, the optimiser cannot bring them
// together).
double DefaultFieldOfView(int width, int height);

// A photo's horizontal field of view in degrees, upright, from its EXIF as Hugin reads it: the focal
// length with the 35 mm equivalent, else with the sensor size from the focal plane resolution, else
// the 35 mm equivalent alone. Nothing when EXIF tells none of those (or nothing a lens could have).
std::optional<double> FieldOfView(const PhotoInfo& photo);

// One photo of a project, as the tools are to read it.
struct ProjectPhoto {
    std::string path;  // as the job gave it (or its plain-named stand-in); a project must hold it
    int width = 0;  // upright pixels, as the file at `path` stores them
    int height = 0;
    double fieldOfView = kDefaultFieldOfView;  // degrees, rectilinear
};

// A Hugin project (what pto_gen writes, with `graph`'s control points added) for the photos in
// order: rectilinear photos, those of one size and field of view sharing a lens, the first the
// anchor, roll, pitch, yaw and exposure to be optimised.
std::string ProjectText(const std::vector<ProjectPhoto>& photos, const MatchGraph& graph);

}  // namespace stitching
