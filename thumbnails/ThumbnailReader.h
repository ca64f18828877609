#pragma once

#include "codecs/Limits.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <string>

namespace thumbnails {

// Bounds on the work one picture may cause, whatever its bytes claim: the codecs' limits, with a
// thumbnail's bounds. Pictures decoded a band at a time (JPEG, non-interlaced PNG, TIFF, BMP) may
// have maxPixels; those held whole while decoding (interlaced PNG, an EXIF thumbnail)
// maxHeldPixels. A decoder library may allocate maxMemory for one picture, whatever its size.
struct ReaderLimits : codecs::ImageLimits {
    ReaderLimits()
    {
        maxPixels = 64'000'000;
        maxHeldPixels = 16'000'000;
        baseMemory = maxMemory = 64u << 20;
        memoryPerFileByte = 0;
    }
};

// Reads the picture in `device` (JPEG, PNG, TIFF or BMP, told by its first bytes, not by a name)
// as a thumbnail whose longest edge is at most `size` (smaller pictures keep their size), with the
// EXIF orientation applied. A JPEG's EXIF thumbnail is used when its longest edge reaches `size`
// and its shape is the picture's. Null for anything else, for corrupt or truncated data and for
// pictures beyond `limits`. `device` must be open for reading and seekable.
QImage ReadThumbnail(QIODevice& device, int size, const ReaderLimits& limits = {});
// The same of the regular file at `path` (the file system's bytes), read through the file
// service; null as well for anything but a regular file (a FIFO or device is never waited on).
QImage ReadThumbnailOfFile(const std::string& path, int size, const ReaderLimits& limits = {});

// Turns `image` as stored into the image as shown, for EXIF orientation 1..8; other values leave
// it as it is.
QImage ApplyExifOrientation(const QImage& image, int orientation);

}  // namespace thumbnails
