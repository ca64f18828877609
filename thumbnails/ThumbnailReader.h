#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>

#include <cstddef>
#include <cstdint>

namespace thumbnails {

// Bounds on the work one picture may cause, whatever its bytes claim.
struct ReaderLimits {
    // Pictures decoded a band at a time (JPEG, non-interlaced PNG, TIFF): their stored size.
    std::uint64_t maxPixels = 64'000'000;
    // Pictures that must be held whole while decoding (BMP, interlaced PNG, an EXIF thumbnail).
    std::uint64_t maxHeldPixels = 16'000'000;
    // What a decoder library may allocate for one picture.
    std::size_t maxMemory = 64u << 20;
};

// Reads the picture in `device` (JPEG, PNG, TIFF or BMP, told by its first bytes, not by a name)
// as a thumbnail whose longest edge is at most `size` (smaller pictures keep their size), with the
// EXIF orientation applied. A JPEG's EXIF thumbnail is used when its longest edge reaches `size`
// and its shape is the picture's. Null for anything else, for corrupt or truncated data and for
// pictures beyond `limits`. `device` must be open for reading and seekable.
QImage ReadThumbnail(QIODevice& device, int size, const ReaderLimits& limits = {});

// Turns `image` as stored into the image as shown, for EXIF orientation 1..8; other values leave
// it as it is.
QImage ApplyExifOrientation(const QImage& image, int orientation);

}  // namespace thumbnails
