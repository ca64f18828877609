#pragma once

#include "codecs/ByteSource.h"
#include "codecs/Limits.h"

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace stitching {

// A picture of 8-bit RGB samples, rows packed top to bottom.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 3

    bool Empty() const { return width <= 0 || height <= 0; }
    const std::uint8_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width * 3; }
};

// What a photo's EXIF says that stitching uses; zero where it says nothing.
struct PhotoExif {
    int orientation = 1;  // 1 to 8 as EXIF numbers them
    double focalLength = 0;  // millimetres
    double focalLength35 = 0;  // millimetres on 35 mm film
    // The sensor's pixels per millimetre (FocalPlaneX/YResolution in their unit), and the pixel
    // size they were given for (EXIF's pixel dimensions, else 0: the stored size).
    double focalPlaneXResolution = 0;
    double focalPlaneYResolution = 0;
    int exifPixelWidth = 0;
    int exifPixelHeight = 0;
    std::string make;
    std::string model;
};

// The EXIF block's TIFF bytes (after "Exif\0\0") as far as stitching reads them; a block that does
// not decode says nothing.
PhotoExif ParseExif(std::span<const std::uint8_t> tiff);

// A photo as stitching sees it: upright (EXIF Orientation applied).
struct PhotoInfo {
    int width = 0;  // upright, at full size
    int height = 0;
    int storedWidth = 0;  // as the file stores it
    int storedHeight = 0;
    bool inks = false;  // stored as CMYK or YCCK
    PhotoExif exif;
};

enum class PhotoStatus {
    kRead,
    kUnreadable,  // missing, not a picture, damaged, or beyond the limits
    kStopped,
};

struct PhotoReadOptions {
    // 0: the whole picture; otherwise scaled down (never up) to about this many pixels, JPEG with
    // its own scaled decode first.
    std::uint64_t targetPixels = 0;
    // Only the header and EXIF: no pixels decoded.
    bool headerOnly = false;
    // False: the pixels as the file stores them, for a project that turns the photo by its roll
    // instead (pto_gen's do).
    bool upright = true;
    codecs::ImageLimits limits = DefaultPhotoLimits();
    const std::atomic<bool>* stop = nullptr;

    static codecs::ImageLimits DefaultPhotoLimits();
};

struct Photo {
    PhotoStatus status = PhotoStatus::kUnreadable;
    PhotoInfo info;
    RgbImage image;  // upright, 8-bit RGB; empty with headerOnly
};

// Reads the regular file at `path` (file system bytes): JPEG (baseline or progressive; grey, RGB,
// CMYK and YCCK, Adobe's inverted CMYK too, all turned into RGB), PNG, TIFF (16 bits a sample
// too) or BMP. A JPEG with truncated or garbled data is refused, not patched up.
Photo ReadPhoto(const std::string& path, const PhotoReadOptions& options);
// The same from any source of bytes.
Photo ReadPhoto(codecs::ByteSource& source, const PhotoReadOptions& options);

}  // namespace stitching
