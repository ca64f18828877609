#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Pictures made with the formats' own encoders (libjpeg, libpng, libtiff; BMP by hand), for the
// imaging tests, the job file tests and the benchmark. Pixels are a smooth pattern with a little
// noise, so JPEG sizes are close to those of photographs.
namespace samples {

struct JpegOptions {
    enum class Colour { Rgb, Grey, Cmyk };
    int width = 64;
    int height = 48;
    Colour colour = Colour::Rgb;
    bool progressive = false;
    int exifOrientation = 0; // 0: no EXIF block
    int quality = 90;
};
std::string EncodeJpeg(const JpegOptions& options);

std::string EncodePng(int width, int height, bool interlaced);

// 24-bit BMP, bottom-up, or top-down with a negative height.
std::string EncodeBmp(int width, int height, bool topDown);
// 8-bit RLE BMP: one run per row, then the end mark.
std::string EncodeRle8Bmp(int width, int height);

// Writes an RGB TIFF (LZW) in strips of 8 rows or in 16 x 16 tiles; false when libtiff fails.
bool WriteTiff(const std::filesystem::path& path, int width, int height, bool tiled);

}  // namespace samples
