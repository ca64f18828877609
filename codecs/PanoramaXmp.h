#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace codecs {

// The XMP GPano fields that tell how much of a circle a panorama covers, as photo apps and our
// stitcher write them. A field that is absent or not of its form is left "" or 0.
struct PanoramaXmp {
    std::string projectionType;  // ProjectionType, such as "equirectangular"
    int fullPanoWidth = 0;  // FullPanoWidthPixels
    int croppedAreaImageWidth = 0;  // CroppedAreaImageWidthPixels
};

// Reads the GPano fields of an XMP packet (UTF-8 XML, outside input): as attributes or as elements
// of their own, under whatever prefix the packet binds to the GPano namespace; the first of a field
// said twice counts. Widths are whole numbers from 1 to 999,999,999; character references are not
// decoded, so a value that holds one is not of its form. A packet that is not well formed (a tag,
// comment or value left open, an end tag without its start, an element left open at the end, more
// than a few dozen namespaces at once) gives no field at all. Work in proportion to its size.
PanoramaXmp ReadPanoramaXmp(std::string_view packet);

// Whether a picture `imageWidth` pixels wide that says `xmp` covers exactly 360 degrees across: an
// equirectangular projection whose full and cropped widths are both the picture's.
bool IsFullCircle(const PanoramaXmp& xmp, std::uint32_t imageWidth);

}  // namespace codecs
