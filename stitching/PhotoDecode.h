#pragma once

// Inside the stitching folder: OpenCV's types do not leave it.
#include <opencv2/core.hpp>

#include <atomic>
#include <string>

namespace stitching {

// The JPEG photo at `path` as 8-bit RGB (CV_8UC3) as its file stores it, at 1/`denominator` (1, 2,
// 4 or 8) of its size; empty when it does not decode or `stop` was raised.
cv::Mat DecodePhoto(const std::string& path, unsigned denominator, const std::atomic<bool>* stop);

}  // namespace stitching
