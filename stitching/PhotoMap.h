#pragma once

// Inside the stitching folder: OpenCV's types do not leave it.
#include "stitching/Geometry.h"

#include <opencv2/core.hpp>

#include <functional>
#include <optional>

namespace stitching {

// Where a pixel (x, y) of some canvas falls in some photo, both in the pixels being drawn.
using PointMapping = std::function<std::optional<PixelPoint>(double x, double y)>;

// The pixels of `area` (of a canvas) whose point lies in a photo of `width` x `height` (or within
// a pixel of it); nothing when none does.
std::optional<PixelRect> CoveredBox(const PointMapping& mapping, int width, int height, const PixelRect& area);

// The photo's point for every pixel of `region` (of a canvas), as CV_32FC2 for cv::remap: exact on
// a grid and bilinear between, except in cells where the bilinear point strays more than
// `tolerance` px from the exact one at the cell's centre or the middle of its sides; there every
// point is exact. Pixels the camera looks away from get a point far outside any photo.
cv::Mat PhotoPoints(const PointMapping& mapping, const PixelRect& region, double tolerance = 0.05);

// Where the map's points lie inside a photo of `width` x `height`: 255, else 0 (CV_8U).
cv::Mat InsidePhoto(const cv::Mat& points, int width, int height);

}  // namespace stitching
