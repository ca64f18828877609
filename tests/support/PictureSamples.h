#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The sample-picture kit, part two: pictures whose content a test can check (four quadrants,
// EXIF orientation and thumbnail), made with the formats' own encoders (libjpeg with libexif,
// libpng, libtiff; BMP by hand), plus headers that lie. Part one is SampleImages.h.
namespace thumbsamples {

struct Rgb {
    std::uint8_t red, green, blue;
};

// Four flat quadrants (top left, top right, bottom left, bottom right), so that where each lands
// in a thumbnail shows its orientation; with `noise`, grain that makes JPEGs as big as photos.
struct Picture {
    int width = 64;
    int height = 48;
    std::array<Rgb, 4> quadrants{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}}};
    bool noise = false;
    unsigned seed = 1;
};

// A picture of the default quadrants, or of one colour.
Picture Sized(int width, int height);
Picture Filled(int width, int height, Rgb colour);

struct JpegOptions {
    int orientation = 0;  // 0: no EXIF orientation tag
    std::optional<Picture> exifThumbnail;
    bool progressive = false;
    bool grey = false;
    int quality = 90;

    JpegOptions& Orientation(int value)
    {
        orientation = value;
        return *this;
    }
    JpegOptions& Thumbnail(const Picture& picture)
    {
        exifThumbnail = picture;
        return *this;
    }
    JpegOptions& Progressive()
    {
        progressive = true;
        return *this;
    }
    JpegOptions& Grey()
    {
        grey = true;
        return *this;
    }
    JpegOptions& Quality(int value)
    {
        quality = value;
        return *this;
    }
};

std::string EncodeJpeg(const Picture& picture, const JpegOptions& options = {});
// The same of packed 8-bit RGB pixels (a photo's, turned as a camera stores it).
std::string EncodeJpeg(int width, int height, const std::vector<std::uint8_t>& rgb, const JpegOptions& options = {});
// `jpeg` with an EXIF block (orientation, thumbnail) put in after its first segment, as a camera
// writes it; much quicker than encoding the picture again.
std::string AddExif(const std::string& jpeg, const JpegOptions& options);
// The picture as a four-component JPEG, inks worked out from its RGB: as Adobe writes it (inverted,
// with its APP14 marker), as CMYK with 0 for no ink and no Adobe marker, or as Adobe's YCCK.
enum class InkJpeg { kAdobeCmyk, kPlainCmyk, kYcck };
std::string EncodeInkJpeg(const Picture& picture, InkJpeg kind);
// The same of packed 8-bit RGB pixels.
std::string EncodeInkJpeg(int width, int height, const std::vector<std::uint8_t>& rgb, InkJpeg kind);
std::string EncodePng(const Picture& picture, bool interlaced = false);
// RGB of 16 bits a sample, the picture's values times 257.
std::string EncodeTiff16(const Picture& picture);
std::string EncodeBmp(const Picture& picture);
std::string EncodeTiff(const Picture& picture, bool tiled = false);

// Files whose headers declare `width` x `height` pixels but hold next to no picture data.
std::string JpegDeclaring(std::uint32_t width, std::uint32_t height);
std::string PngDeclaring(std::uint32_t width, std::uint32_t height);
std::string TiffDeclaring(std::uint32_t width, std::uint32_t height);
std::string BmpDeclaring(std::uint32_t width, std::uint32_t height);
// A complete 1-bit PNG of zeros: a few hundred KiB that inflate to width * height / 8 bytes.
std::string PngBomb(std::uint32_t width, std::uint32_t height);

}  // namespace thumbsamples
