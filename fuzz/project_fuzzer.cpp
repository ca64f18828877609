// A Hugin project as the optimiser may leave it, or anything else. A project either has an error
// and nothing else, or one the renderer can draw: a crop inside the canvas, photos of a size, a
// field of view below 180 degrees and masks of their own photos.
#include "stitching/Geometry.h"
#include "stitching/ProjectReader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto reading = stitching::ReadProject(text);
    if (!reading.project) {
        if (reading.error.empty())
            std::abort();
        return 0;
    }
    const auto& project = *reading.project;
    const auto& crop = project.panorama.crop;
    if (crop.left < 0 || crop.top < 0 || crop.right > project.panorama.width || crop.bottom > project.panorama.height
        || crop.Width() <= 0 || crop.Height() <= 0 || project.photos.empty())
        std::abort();
    for (const auto& photo : project.photos) {
        if (photo.width <= 0 || photo.height <= 0 || !(photo.fieldOfView > 0 && photo.fieldOfView < 180))
            std::abort();
        // Every point the geometry gives is a number.
        const stitching::PhotoGeometry geometry(project.panorama, photo);
        const auto point = geometry.ToPhoto(crop.left, crop.top);
        if (point && (!std::isfinite(point->x) || !std::isfinite(point->y)))
            std::abort();
    }
    for (const auto& mask : project.masks) {
        if (mask.photo < 0 || static_cast<std::size_t>(mask.photo) >= project.photos.size() || mask.points.size() < 3)
            std::abort();
    }
    return 0;
}
