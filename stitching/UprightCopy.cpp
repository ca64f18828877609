#include "stitching/UprightCopy.h"

#include "platform/FileStore.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace stitching {

bool NeedsUprightCopy(const PhotoInfo& photo)
{
    return photo.exif.orientation != 1 || photo.inks;
}

CopyOutcome WriteUprightCopy(const std::string& path, const std::string& copyPath, const std::atomic<bool>* stop)
{
    PhotoReadOptions options;
    options.stop = stop;
    Photo photo = ReadPhoto(path, options);
    if (photo.status == PhotoStatus::kStopped)
        return CopyOutcome::kStopped;
    if (photo.status != PhotoStatus::kRead)
        return CopyOutcome::kUnreadable;
    std::vector<std::uint8_t> bytes;
    try {
        const cv::Mat rgb(photo.image.height, photo.image.width, CV_8UC3, photo.image.pixels.data());
        cv::Mat bgr;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        photo.image = {};
        // Uncompressed: the copy lives for the seconds of one job, and LZW would cost more than writing.
        if (!cv::imencode(".tif", bgr, bytes, {cv::IMWRITE_TIFF_COMPRESSION, 1}))
            return CopyOutcome::kNotWritten;
    } catch (const cv::Exception&) {
        return CopyOutcome::kNotWritten;
    }
    const std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return platform::ReplaceDisposable(copyPath, contents, 0600) ? CopyOutcome::kWritten : CopyOutcome::kNotWritten;
}

}  // namespace stitching
