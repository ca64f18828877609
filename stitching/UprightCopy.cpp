/*
 * Picks out the photos that need a copy, and makes one in memory: decoded to RGB, reordered to
 * BGR, then encoded as TIFF.
 */
#include "stitching/UprightCopy.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace stitching {

bool NeedsUprightCopy(const PhotoInfo& photo)
{
    // Orientation 1 is EXIF's upright; any other value, even 0, asks for a copy.
    return photo.exif.orientation != 1 || photo.inks;
}

UprightCopy MakeUprightCopy(const std::string& path, const std::atomic<bool>* stop)
{
    PhotoReadOptions options;
    options.stop = stop;
    Photo photo = ReadPhoto(path, options);
    // Tested first, or a stopped read would be reported as an unreadable photo.
    if (photo.status == PhotoStatus::kStopped)
        return {UprightCopy::Outcome::kStopped, {}};
    if (photo.status != PhotoStatus::kRead)
        return {UprightCopy::Outcome::kUnreadable, {}};
    std::vector<std::uint8_t> bytes;
    try {
        // Wraps the photo's pixels without copying them, so `rgb` must not be used once the image
        // is cleared below.
        const cv::Mat rgb(photo.image.height, photo.image.width, CV_8UC3, photo.image.pixels.data());
        cv::Mat bgr;
        // imencode takes BGR; without the swap red and blue would trade places.
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        photo.image = {};
        // Uncompressed: the copy lives for the seconds of one job, and LZW would cost more than writing.
        if (!cv::imencode(".tif", bgr, bytes, {cv::IMWRITE_TIFF_COMPRESSION, 1}))
            return {UprightCopy::Outcome::kFailed, {}};
    } catch (const cv::Exception&) {
        return {UprightCopy::Outcome::kFailed, {}};
    }
    // The size is passed because TIFF bytes contain zeros.
    return {UprightCopy::Outcome::kMade, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size())};
}

}  // namespace stitching
