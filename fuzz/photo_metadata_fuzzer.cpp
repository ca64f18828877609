// A photo's first bytes as Quiltwise reads them to tag a panorama: the JPEG header scan, then the
// EXIF it finds through exiv2 into the panorama's segments. Any bytes: a photo is outside input.
// The scan never points past the bytes, and what is written is a run of whole APP1 segments.
#include "companions/quiltwise/JpegHeader.h"
#include "companions/quiltwise/PanoramaMetadata.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto header = quiltwise::ScanJpegHeader(bytes);
    if (header.bodyStart > size || header.lead.size() > size)
        std::abort();
    if (!header.exif.empty()
        && (header.exif.data() < bytes.data() || header.exif.data() + header.exif.size() > bytes.data() + size))
        std::abort();

    quiltwise::MetadataSources sources;
    sources.earliestPhotoExif = header.exif;
    sources.earliestDate = quiltwise::PhotoDate(header.exif, 0);
    sources.latestDate = sources.earliestDate;
    sources.photoCount = 2;
    sources.width = 4000;
    sources.height = 1000;
    sources.finalProject = "p f1 w4200 h1100 v200 S100,4100,50,1050\n";
    std::string log;
    const std::string written = quiltwise::MetadataSegments(sources, log);
    std::string_view segments = written;
    while (!segments.empty()) {
        if (segments.size() < 4 || segments[0] != '\xFF' || segments[1] != '\xE1')
            std::abort();
        const std::size_t length
            = static_cast<unsigned char>(segments[2]) << 8 | static_cast<unsigned char>(segments[3]);
        if (length < 2 || 2 + length > segments.size())
            std::abort();
        segments.remove_prefix(2 + length);
    }
    return 0;
}
