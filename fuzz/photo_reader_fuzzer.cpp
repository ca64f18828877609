// Photos as the stitcher reads them: any bytes, scaled for finding features, turned upright.
#include "stitching/PhotoReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    codecs::MemorySource source({data, size});
    // The stitcher's own limits: the fuzzer's memory and time limits check that they hold.
    stitching::PhotoReadOptions options;
    options.targetPixels = 250'000;
    const stitching::Photo photo = stitching::ReadPhoto(source, options);
    if (photo.status == stitching::PhotoStatus::kRead) {
        const auto& image = photo.image;
        if (image.Empty() || image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3)
            std::abort();
        const bool swapped = photo.info.exif.orientation >= 5;
        if ((swapped ? photo.info.storedHeight : photo.info.storedWidth) != photo.info.width)
            std::abort();
    }
    return 0;
}
