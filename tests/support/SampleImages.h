#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The sample-picture kit, part one: pictures made with the formats' own encoders (libjpeg,
// libpng, libtiff; BMP by hand) and files that attack a decoder's limits. Pixels are a smooth
// pattern with a little noise, so JPEG sizes are close to those of photographs. Part two,
// PictureSamples.h, draws pictures whose content a test can check (quadrants, EXIF).
namespace samples {

struct JpegOptions {
    enum class Colour { Rgb, Grey, Cmyk };
    int width = 64;
    int height = 48;
    Colour colour = Colour::Rgb;
    bool progressive = false;
    int exifOrientation = 0; // 0: no EXIF block
    int quality = 90;
    int restartInterval = 0; // in MCU rows; 0: no restart markers
    // Progressive with every scan the format allows: each coefficient of each component in a scan
    // of its own, then refined a bit at a time (704 scans a component). A valid file that makes a
    // decoder visit every block hundreds of times.
    bool everyScan = false;
};
std::string EncodeJpeg(const JpegOptions& options);

std::string EncodePng(int width, int height, bool interlaced);

// 24-bit BMP, bottom-up, or top-down with a negative height.
std::string EncodeBmp(int width, int height, bool topDown);
// 8-bit RLE BMP: one run per row, then the end mark.
std::string EncodeRle8Bmp(int width, int height);

// Writes an RGB TIFF (LZW) in strips of 8 rows or in 16 x 16 tiles; false when libtiff fails.
bool WriteTiff(const std::filesystem::path& path, int width, int height, bool tiled);

// Files as an attacker writes them: headers that declare far more than the data holds.

// A JPEG of one grey component with flat tables: one scan of the whole picture, or `scans` copies
// of the first DC scan of a progressive file, each with a few bytes of data.
std::string HostileJpeg(int width, int height, bool progressive, int scans);

// A grey JPEG of one scan (sequential, or the first DC scan of a progressive file) in which every
// block's DC value is 2047 above the one before: past about a million blocks the sum leaves 32 bits.
std::string JpegOfRisingDc(int width, int height, bool progressive);

// An RGB PNG of black rows, with a zTXt chunk that inflates to `textBytes` bytes unless that is 0.
std::string FlatPng(int width, int height, size_t textBytes);

// `bytes` zero bytes, deflated in a zlib stream as a TIFF chunk holds them.
std::string DeflatedZeros(size_t bytes);

// A little-endian TIFF of 8-bit grey, in strips of `rowsPerStrip` rows, or in square tiles when
// `tileSize` is not 0. Chunk i holds blobs[chunkBlob[i]]; chunks may share one blob.
struct TiffLayout {
    uint32_t width = 16;
    uint32_t height = 16;
    uint32_t rowsPerStrip = 16;
    uint32_t tileSize = 0;
    uint16_t compression = 1; // 1: none, 8: deflate
    std::vector<std::string> blobs;
    std::vector<size_t> chunkBlob;
};
std::string EncodeTiff(const TiffLayout& layout);

}  // namespace samples
