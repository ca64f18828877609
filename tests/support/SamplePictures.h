#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one sample-picture kit, for the tests and the benchmarks: pictures made with the formats'
// own encoders (libjpeg, libpng, libtiff; BMP by hand; EXIF through exiv2), and files as an
// attacker writes them, whose headers declare far more than their data holds. codecs/ only
// decodes, so nothing here can be written through it.
namespace samples {

struct Rgb {
    std::uint8_t red, green, blue;
};

// Four flat quadrants (top left, top right, bottom left, bottom right), so that where each lands
// in a thumbnail shows its orientation; with `noise`, grain that makes files as big as photos'.
struct Picture {
    int width = 64;
    int height = 48;
    std::array<Rgb, 4> quadrants{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}}};
    bool noise = false;
    unsigned seed = 1;
};

// The default quadrants, of one colour, or with grain.
Picture Sized(int width, int height);
Picture Filled(int width, int height, Rgb colour);
Picture Photo(int width = 64, int height = 48);

struct JpegOptions {
    // Four-component JPEGs hold inks worked out from the RGB: Cmyk as Adobe writes it (inverted,
    // with its APP14 marker), PlainCmyk with 0 for no ink and no Adobe marker, Ycck as Adobe's.
    enum class Colour { Rgb, Grey, Cmyk, PlainCmyk, Ycck };
    Colour colour = Colour::Rgb;
    bool progressive = false;
    int quality = 90;
    int restartInterval = 0;  // in MCU rows; 0: no restart markers
    // Progressive with every scan the format allows: each coefficient of each component in a scan
    // of its own, then refined a bit at a time (704 scans a component). A valid file that makes a
    // decoder visit every block hundreds of times.
    bool everyScan = false;
    // An EXIF block (APP1, after JFIF) when either is set.
    int orientation = 0;  // 0: no Orientation tag
    std::optional<Picture> exifThumbnail{};
};

std::string EncodeJpeg(const Picture& picture, const JpegOptions& options = {});
// The same of packed 8-bit RGB pixels (a photo's, turned as a camera stores it).
std::string EncodeJpeg(int width, int height, const std::vector<std::uint8_t>& rgb, const JpegOptions& options = {});
// `jpeg` with an EXIF block (orientation, thumbnail) put in after its first segment, as a camera
// writes it; much quicker than encoding the picture again.
std::string AddExif(const std::string& jpeg, const JpegOptions& options);
// `jpeg` with an XMP packet (APP1) put in after its first segment, as photo apps write it.
std::string AddXmp(const std::string& jpeg, std::string_view packet);
std::string EncodePng(const Picture& picture, bool interlaced = false);
// 24-bit, bottom-up, or top-down with a negative height.
std::string EncodeBmp(const Picture& picture, bool topDown = false);
// 8-bit RLE: one run per row, then the end mark.
std::string EncodeRle8Bmp(int width, int height);
// A BMP put together from its parts as given, for the kinds a BMP decoder must know: an info
// header of `headerSize` bytes (12 is OS/2's, with 16-bit sizes and 3-byte palette entries; 108
// holds the masks itself; 40 is followed by them), the palette, then `pixels` as they are.
struct BmpParts {
    int width = 1;
    int height = 1;  // negative: top down
    int bitCount = 24;
    std::uint32_t compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit fields with alpha
    std::uint32_t headerSize = 40;
    std::vector<std::uint32_t> masks;  // red, green, blue, alpha
    std::vector<Rgb> palette;
    std::string pixels;
};
std::string EncodeBmp(const BmpParts& parts);
// RGB, LZW, in strips of 8 rows or in 16 x 16 tiles.
std::string EncodeTiff(const Picture& picture, bool tiled = false);
// RGB of 16 bits a sample, the picture's values times 257.
std::string EncodeTiff16(const Picture& picture);

// Hostile files.

// A JPEG of one grey component with flat tables: one scan of the whole picture, or `scans` copies
// of the first DC scan of a progressive file, each with a few bytes of data.
std::string HostileJpeg(int width, int height, bool progressive, int scans);

// A grey JPEG of one scan (sequential, or the first DC scan of a progressive file) in which every
// block's DC value is 2047 above the one before: past about a million blocks the sum leaves 32 bits.
std::string JpegOfRisingDc(int width, int height, bool progressive);

// An RGB PNG of black rows, with a zTXt chunk that inflates to `textBytes` bytes unless that is 0.
std::string FlatPng(int width, int height, std::size_t textBytes);
// A PNG that declares `width` x `height` and holds one row.
std::string PngDeclaring(std::uint32_t width, std::uint32_t height);
// A complete 1-bit PNG of zeros: a few hundred KiB that inflate to width * height / 8 bytes.
std::string PngBomb(std::uint32_t width, std::uint32_t height);

// `bytes` zero bytes, deflated in a zlib stream as a TIFF chunk holds them.
std::string DeflatedZeros(std::size_t bytes);

// A little-endian TIFF of 8-bit grey, in strips of `rowsPerStrip` rows, or in square tiles when
// `tileSize` is not 0. Chunk i holds blobs[chunkBlob[i]]; chunks may share one blob.
struct TiffLayout {
    std::uint32_t width = 16;
    std::uint32_t height = 16;
    std::uint32_t rowsPerStrip = 16;
    std::uint32_t tileSize = 0;
    std::uint16_t compression = 1;  // 1: none, 8: deflate
    std::vector<std::string> blobs{};
    std::vector<std::size_t> chunkBlob{};
};
std::string TiffOfChunks(const TiffLayout& layout);
// A TIFF that declares `width` x `height` in one strip of 16 bytes.
std::string TiffDeclaring(std::uint32_t width, std::uint32_t height);

// A BMP that declares `width` x `height` and holds 4 x 4 pixels.
std::string BmpDeclaring(std::uint32_t width, std::uint32_t height);

}  // namespace samples
