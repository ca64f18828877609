#include "tests/support/SamplePictures.h"

#include <exiv2/exiv2.hpp>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace samples {

namespace {

std::vector<std::uint8_t> RgbPixels(const Picture& picture)
{
    std::vector<std::uint8_t> pixels(std::size_t(picture.width) * picture.height * 3);
    unsigned state = picture.seed * 2654435761u + 1;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const Rgb& colour
                = picture.quadrants[(y >= picture.height / 2 ? 2 : 0) + (x >= picture.width / 2 ? 1 : 0)];
            std::uint8_t* pixel = &pixels[(std::size_t(y) * picture.width + x) * 3];
            const std::uint8_t channels[3] = {colour.red, colour.green, colour.blue};
            for (int c = 0; c < 3; ++c) {
                int value = channels[c];
                if (picture.noise) {
                    state = state * 1103515245u + 12345u;
                    value += int((state >> 16) % 41) - 20 + ((x + y) % 64) - 32;
                }
                pixel[c] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
            }
        }
    }
    return pixels;
}

// Colour ink on top of black ink, RGB = (1 - C)(1 - K) in shares of 255; inverted (as Adobe
// stores inks) unless `plain`.
std::vector<std::uint8_t> Inks(const std::vector<std::uint8_t>& rgb, bool plain)
{
    std::vector<std::uint8_t> inks(rgb.size() / 3 * 4);
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        const std::uint8_t* pixel = &rgb[i * 3];
        const int white = std::max({pixel[0], pixel[1], pixel[2]});
        for (int c = 0; c < 3; ++c)
            inks[i * 4 + c] = static_cast<std::uint8_t>(white == 0 ? 0 : 255 - (pixel[c] * 255 + white / 2) / white);
        inks[i * 4 + 3] = static_cast<std::uint8_t>(255 - white);
        if (!plain)
            for (int c = 0; c < 4; ++c)
                inks[i * 4 + c] = static_cast<std::uint8_t>(255 - inks[i * 4 + c]);
    }
    return inks;
}

std::string ExifBlock(const JpegOptions& options)
{
    Exiv2::ExifData exif;
    if (options.orientation != 0)
        exif["Exif.Image.Orientation"] = static_cast<std::uint16_t>(options.orientation);
    if (options.exifThumbnail) {
        const std::string thumbnail = EncodeJpeg(*options.exifThumbnail, {.quality = 80});
        Exiv2::ExifThumb(exif).setJpegThumbnail(
            reinterpret_cast<const Exiv2::byte*>(thumbnail.data()), static_cast<long>(thumbnail.size()));
    }
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return std::string("Exif\0\0", 6) + std::string(blob.begin(), blob.end());
}

std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// libtiff writes to files only; the caller removes it.
std::filesystem::path TemporaryPath()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sample-picture-XXXXXX").string();
    const int descriptor = mkstemp(pattern.data());
    if (descriptor >= 0)
        close(descriptor);
    return pattern;
}

void PutBig(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutLittle(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A marker segment: the marker, then its length (which counts itself) and its content.
void PutSegment(std::string& out, unsigned char marker, const std::string& content)
{
    out += '\xFF';
    out += static_cast<char>(marker);
    PutBig(out, static_cast<std::uint32_t>(content.size() + 2), 2);
    out += content;
}

// After SOI and the JFIF APP0 segment: FF D8, FF E0, its length.
std::string InsertAfterFirstSegment(const std::string& jpeg, const std::string& segment)
{
    const std::size_t app0 = 2 + 2 + ((std::size_t(std::uint8_t(jpeg[4])) << 8) | std::uint8_t(jpeg[5]));
    return jpeg.substr(0, app0) + segment + jpeg.substr(app0);
}

void PngChunk(std::string& out, const char* type, const std::string& data)
{
    PutBig(out, static_cast<std::uint32_t>(data.size()), 4);
    const std::string body = std::string(type, 4) + data;
    out += body;
    PutBig(out,
           static_cast<std::uint32_t>(
               crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))),
           4);
}

std::string PngWithIdat(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                        const std::string& idat)
{
    std::string out("\x89PNG\r\n\x1A\n", 8);
    std::string header;
    PutBig(header, width, 4);
    PutBig(header, height, 4);
    header += {static_cast<char>(bitDepth), static_cast<char>(colourType), 0, 0, 0};
    PngChunk(out, "IHDR", header);
    PngChunk(out, "IDAT", idat);
    PngChunk(out, "IEND", "");
    return out;
}

// Writes through libpng's classic interface, which the simplified one lacks for interlacing and
// text chunks. `rows` gives row y's pixels as `format` says.
template <typename Rows>
std::string WritePng(std::uint32_t width, std::uint32_t height, int interlace, const png_text* text,
                     Rows rows)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, stream);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (text)
        png_set_text(png, info, text, 1);
    png_write_info(png, info);
    const int passes = interlace == PNG_INTERLACE_ADAM7 ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (std::uint32_t y = 0; y < height; ++y)
            png_write_row(png, rows(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(stream);
    std::string bytes(buffer, size);
    std::free(buffer);
    return bytes;
}

std::string BmpHeaders(int width, int height, int bitCount, std::uint32_t compression, std::uint32_t paletteSize,
                       std::uint32_t pixelBytes)
{
    const std::uint32_t offset = 14 + 40 + paletteSize * 4;
    std::string bytes = "BM";
    PutLittle(bytes, offset + pixelBytes, 4);
    PutLittle(bytes, 0, 4);
    PutLittle(bytes, offset, 4);
    PutLittle(bytes, 40, 4);
    PutLittle(bytes, static_cast<std::uint32_t>(width), 4);
    PutLittle(bytes, static_cast<std::uint32_t>(height), 4);
    PutLittle(bytes, 1, 2);
    PutLittle(bytes, static_cast<std::uint32_t>(bitCount), 2);
    PutLittle(bytes, compression, 4);
    PutLittle(bytes, pixelBytes, 4);
    PutLittle(bytes, 2835, 4);
    PutLittle(bytes, 2835, 4);
    PutLittle(bytes, paletteSize, 4);
    PutLittle(bytes, 0, 4);
    for (std::uint32_t i = 0; i < paletteSize; ++i)
        PutLittle(bytes, i * 0x010101u, 4);
    return bytes;
}

}  // namespace

Picture Sized(int width, int height)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    return picture;
}

Picture Filled(int width, int height, Rgb colour)
{
    Picture picture = Sized(width, height);
    picture.quadrants = {colour, colour, colour, colour};
    return picture;
}

Picture Photo(int width, int height)
{
    Picture picture = Sized(width, height);
    picture.noise = true;
    return picture;
}

std::string EncodeJpeg(const Picture& picture, const JpegOptions& options)
{
    return EncodeJpeg(picture.width, picture.height, RgbPixels(picture), options);
}

std::string EncodeJpeg(int width, int height, const std::vector<std::uint8_t>& rgb, const JpegOptions& options)
{
    using Colour = JpegOptions::Colour;
    const bool inks = options.colour == Colour::Cmyk || options.colour == Colour::PlainCmyk
        || options.colour == Colour::Ycck;
    const std::vector<std::uint8_t> pixels = inks ? Inks(rgb, options.colour == Colour::PlainCmyk) : rgb;
    jpeg_compress_struct encoder{};
    jpeg_error_mgr errors{};
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = static_cast<JDIMENSION>(width);
    encoder.image_height = static_cast<JDIMENSION>(height);
    encoder.input_components = inks ? 4 : 3;
    encoder.in_color_space = inks ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&encoder);
    if (options.colour == Colour::Grey)
        jpeg_set_colorspace(&encoder, JCS_GRAYSCALE);
    if (options.colour == Colour::Ycck)
        jpeg_set_colorspace(&encoder, JCS_YCCK);
    if (inks)
        encoder.write_Adobe_marker = options.colour != Colour::PlainCmyk;
    jpeg_set_quality(&encoder, options.quality, TRUE);
    if (options.progressive)
        jpeg_simple_progression(&encoder);
    std::vector<jpeg_scan_info> scans;
    if (options.everyScan) {
        // 10 is the largest successive-approximation shift libjpeg accepts for 8-bit samples.
        constexpr int kMaxShift = 10;
        for (int component = 0; component < encoder.num_components; ++component) {
            for (int coefficient = 0; coefficient < 64; ++coefficient) {
                for (int shift = kMaxShift; shift >= 0; --shift) {
                    jpeg_scan_info scan{};
                    scan.comps_in_scan = 1;
                    scan.component_index[0] = component;
                    scan.Ss = scan.Se = coefficient;
                    scan.Ah = shift == kMaxShift ? 0 : shift + 1;
                    scan.Al = shift;
                    scans.push_back(scan);
                }
            }
        }
        encoder.scan_info = scans.data();
        encoder.num_scans = static_cast<int>(scans.size());
    }
    encoder.restart_in_rows = options.restartInterval;
    jpeg_start_compress(&encoder, TRUE);
    if (options.orientation != 0 || options.exifThumbnail) {
        const std::string exif = ExifBlock(options);
        jpeg_write_marker(&encoder, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                          static_cast<unsigned>(exif.size()));
    }
    const std::size_t stride = std::size_t(width) * encoder.input_components;
    while (encoder.next_scanline < encoder.image_height) {
        auto row = const_cast<JSAMPROW>(&pixels[encoder.next_scanline * stride]);
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

std::string AddExif(const std::string& jpeg, const JpegOptions& options)
{
    std::string segment;
    PutSegment(segment, 0xE1, ExifBlock(options));
    return InsertAfterFirstSegment(jpeg, segment);
}

std::string AddXmp(const std::string& jpeg, std::string_view packet)
{
    std::string segment;
    PutSegment(segment, 0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + std::string(packet));
    return InsertAfterFirstSegment(jpeg, segment);
}

std::string EncodePng(const Picture& picture, bool interlaced)
{
    std::vector<std::uint8_t> pixels = RgbPixels(picture);
    return WritePng(static_cast<std::uint32_t>(picture.width), static_cast<std::uint32_t>(picture.height),
                    interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, nullptr,
                    [&](std::uint32_t y) { return &pixels[std::size_t(y) * picture.width * 3]; });
}

std::string EncodeBmp(const Picture& picture, bool topDown)
{
    const std::vector<std::uint8_t> pixels = RgbPixels(picture);
    const std::uint32_t stride = (std::uint32_t(picture.width) * 3 + 3) & ~3u;
    std::string out
        = BmpHeaders(picture.width, topDown ? -picture.height : picture.height, 24, 0, 0, stride * picture.height);
    for (int row = 0; row < picture.height; ++row) {
        const int y = topDown ? row : picture.height - 1 - row;
        std::string line;
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* pixel = &pixels[(std::size_t(y) * picture.width + x) * 3];
            line += {static_cast<char>(pixel[2]), static_cast<char>(pixel[1]), static_cast<char>(pixel[0])};
        }
        line.resize(stride, '\0');
        out += line;
    }
    return out;
}

std::string EncodeRle8Bmp(int width, int height)
{
    std::string pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 255) {
            pixels += static_cast<char>(std::min(255, width - x));
            pixels += static_cast<char>(y & 0xFF);
        }
        pixels += std::string("\0\0", 2);  // end of line
    }
    pixels += std::string("\0\1", 2);  // end of picture
    return BmpHeaders(width, height, 8, 1, 256, static_cast<std::uint32_t>(pixels.size())) + pixels;
}

std::string EncodeBmp(const BmpParts& parts)
{
    const bool core = parts.headerSize == 12;
    std::string info;
    PutLittle(info, parts.headerSize, 4);
    if (core) {
        PutLittle(info, static_cast<std::uint32_t>(parts.width), 2);
        PutLittle(info, static_cast<std::uint32_t>(parts.height), 2);
        PutLittle(info, 1, 2);
        PutLittle(info, static_cast<std::uint32_t>(parts.bitCount), 2);
    } else {
        PutLittle(info, static_cast<std::uint32_t>(parts.width), 4);
        PutLittle(info, static_cast<std::uint32_t>(parts.height), 4);
        PutLittle(info, 1, 2);
        PutLittle(info, static_cast<std::uint32_t>(parts.bitCount), 2);
        PutLittle(info, parts.compression, 4);
        PutLittle(info, static_cast<std::uint32_t>(parts.pixels.size()), 4);
        PutLittle(info, 2835, 4);
        PutLittle(info, 2835, 4);
        PutLittle(info, static_cast<std::uint32_t>(parts.palette.size()), 4);
        PutLittle(info, 0, 4);
    }
    // Masks after a plain info header, or inside a longer one.
    for (const std::uint32_t mask : parts.masks)
        PutLittle(info, mask, 4);
    if (parts.headerSize > 40)
        info.resize(std::max<std::size_t>(info.size(), parts.headerSize), '\0');
    for (const Rgb& colour : parts.palette) {
        info += {static_cast<char>(colour.blue), static_cast<char>(colour.green), static_cast<char>(colour.red)};
        if (!core)
            info += '\0';
    }
    std::string bytes = "BM";
    const auto offset = static_cast<std::uint32_t>(14 + info.size());
    PutLittle(bytes, offset + static_cast<std::uint32_t>(parts.pixels.size()), 4);
    PutLittle(bytes, 0, 4);
    PutLittle(bytes, offset, 4);
    return bytes + info + parts.pixels;
}

std::string EncodeTiff(const Picture& picture, bool tiled)
{
    std::vector<std::uint8_t> pixels = RgbPixels(picture);
    const std::filesystem::path path = TemporaryPath();
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(picture.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    if (tiled) {
        constexpr std::uint32_t kTile = 16;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTile);
        std::vector<std::uint8_t> tile(kTile * kTile * 3);
        for (std::uint32_t top = 0; top < std::uint32_t(picture.height); top += kTile) {
            for (std::uint32_t left = 0; left < std::uint32_t(picture.width); left += kTile) {
                std::fill(tile.begin(), tile.end(), 0);
                for (std::uint32_t y = top; y < std::min<std::uint32_t>(top + kTile, picture.height); ++y)
                    for (std::uint32_t x = left; x < std::min<std::uint32_t>(left + kTile, picture.width); ++x)
                        std::memcpy(&tile[((y - top) * kTile + (x - left)) * 3],
                                    &pixels[(std::size_t(y) * picture.width + x) * 3], 3);
                TIFFWriteTile(tiff, tile.data(), left, top, 0, 0);
            }
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
        for (int y = 0; y < picture.height; ++y)
            TIFFWriteScanline(tiff, &pixels[std::size_t(y) * picture.width * 3], static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    std::string bytes = Slurp(path);
    std::filesystem::remove(path);
    return bytes;
}

std::string EncodeTiff16(const Picture& picture)
{
    const std::vector<std::uint8_t> pixels = RgbPixels(picture);
    const std::filesystem::path path = TemporaryPath();
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(picture.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
    std::vector<std::uint16_t> row(std::size_t(picture.width) * 3);
    for (int y = 0; y < picture.height; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<std::uint16_t>(pixels[std::size_t(y) * row.size() + i] * 257);
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    std::string bytes = Slurp(path);
    std::filesystem::remove(path);
    return bytes;
}

std::string HostileJpeg(int width, int height, bool progressive, int scans)
{
    std::string bytes = "\xFF\xD8";
    PutSegment(bytes, 0xDB, std::string(1, '\0') + std::string(64, '\1'));  // table 0, all ones
    std::string frame;
    PutBig(frame, 8, 1);  // precision
    PutBig(frame, static_cast<std::uint32_t>(height), 2);
    PutBig(frame, static_cast<std::uint32_t>(width), 2);
    frame += std::string("\x01\x01\x11\x00", 4);  // one component: id 1, 1 x 1, table 0
    PutSegment(bytes, progressive ? 0xC2 : 0xC0, frame);
    // DC table 0 and AC table 0, each a single one-bit code: difference 0, end of block.
    std::string table(1, '\x00');
    table += '\x01';
    table += std::string(15, '\0');
    table += '\0';
    PutSegment(bytes, 0xC4, table);
    table[0] = '\x10';
    PutSegment(bytes, 0xC4, table);
    for (int scan = 0; scan < scans; ++scan) {
        // Component 1 with tables 0 / 0; spectral range 0-63 (sequential) or 0-0 (the DC scan).
        const char* header = progressive ? "\x01\x01\x00\x00\x00\x00" : "\x01\x01\x00\x00\x3F\x00";
        PutSegment(bytes, 0xDA, std::string(header, 6));
        bytes += std::string(4, '\0');
    }
    bytes += "\xFF\xD9";
    return bytes;
}

std::string JpegOfRisingDc(int width, int height, bool progressive)
{
    std::string bytes = "\xFF\xD8";
    PutSegment(bytes, 0xDB, std::string(1, '\0') + std::string(64, '\1'));
    std::string frame;
    PutBig(frame, 8, 1);
    PutBig(frame, static_cast<std::uint32_t>(height), 2);
    PutBig(frame, static_cast<std::uint32_t>(width), 2);
    frame += std::string("\x01\x01\x11\x00", 4);
    PutSegment(bytes, progressive ? 0xC2 : 0xC0, frame);
    // DC table 0: the one-bit code 0 for category 11; AC table 0: the one-bit code 0 for the end of
    // a block.
    std::string table = std::string(1, '\x00') + '\x01' + std::string(15, '\0') + '\x0B';
    PutSegment(bytes, 0xC4, table);
    table[0] = '\x10';
    table.back() = '\0';
    PutSegment(bytes, 0xC4, table);
    const char* header = progressive ? "\x01\x01\x00\x00\x00\x00" : "\x01\x01\x00\x00\x3F\x00";
    PutSegment(bytes, 0xDA, std::string(header, 6));

    // Each block: code 0, then 2047 in 11 bits, then (sequential) the end of block, code 0.
    const std::uint64_t blocks = static_cast<std::uint64_t>((width + 7) / 8) * ((height + 7) / 8);
    const int blockBits = progressive ? 12 : 13;
    std::uint32_t pending = 0;
    int pendingBits = 0;
    for (std::uint64_t block = 0; block < blocks; ++block) {
        pending = pending << blockBits | 0x7FFu << (blockBits - 12);
        pendingBits += blockBits;
        while (pendingBits >= 8) {
            const auto byte = static_cast<char>((pending >> (pendingBits - 8)) & 0xFF);
            bytes += byte;
            if (byte == '\xFF')
                bytes += '\0';  // stuffing
            pendingBits -= 8;
        }
    }
    if (pendingBits > 0) {
        bytes += static_cast<char>(((pending << (8 - pendingBits)) | (0xFF >> pendingBits)) & 0xFF);
        if (bytes.back() == '\xFF')
            bytes += '\0';
    }
    return bytes + "\xFF\xD9";
}

std::string FlatPng(int width, int height, std::size_t textBytes)
{
    // A zero byte would end the text; a run of one letter deflates just as well.
    std::string text(textBytes, 'a');
    char key[] = "Comment";
    png_text chunk{};
    chunk.compression = PNG_TEXT_COMPRESSION_zTXt;
    chunk.key = key;
    chunk.text = text.data();
    chunk.text_length = text.size();
    std::vector<std::uint8_t> row(std::size_t(width) * 3);
    return WritePng(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), PNG_INTERLACE_NONE,
                    textBytes != 0 ? &chunk : nullptr, [&](std::uint32_t) { return row.data(); });
}

std::string PngDeclaring(std::uint32_t width, std::uint32_t height)
{
    const std::string row(std::size_t(width) * 3 + 1, '\0');
    uLongf size = compressBound(static_cast<uLong>(row.size()));
    std::string idat(size, '\0');
    compress(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(row.data()),
             static_cast<uLong>(row.size()));
    idat.resize(size);
    return PngWithIdat(width, height, 8, 2, idat);
}

std::string PngBomb(std::uint32_t width, std::uint32_t height)
{
    const std::size_t rowBytes = (std::size_t(width) + 7) / 8 + 1;
    const std::vector<Bytef> row(rowBytes, 0);
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    std::string idat;
    std::vector<Bytef> out(1 << 16);
    for (std::uint32_t y = 0; y < height; ++y) {
        stream.next_in = const_cast<Bytef*>(row.data());
        stream.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            idat.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return PngWithIdat(width, height, 1, 0, idat);
}

std::string DeflatedZeros(std::size_t bytes)
{
    const std::string zeros(bytes, '\0');
    uLongf size = compressBound(static_cast<uLong>(bytes));
    std::string deflated(size, '\0');
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()),
              static_cast<uLong>(bytes), Z_BEST_COMPRESSION);
    deflated.resize(size);
    return deflated;
}

std::string TiffOfChunks(const TiffLayout& layout)
{
    constexpr std::uint16_t kShort = 3;
    constexpr std::uint16_t kLong = 4;
    struct Entry {
        std::uint16_t tag;
        std::uint16_t type;
        std::vector<std::uint32_t> values;
    };
    // Blobs first, after the 8-byte header; then the offset and count arrays; then the IFD.
    std::string data;
    std::vector<std::uint32_t> blobOffsets;
    for (const std::string& blob : layout.blobs) {
        blobOffsets.push_back(static_cast<std::uint32_t>(8 + data.size()));
        data += blob;
    }
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> counts;
    for (const std::size_t blob : layout.chunkBlob) {
        offsets.push_back(blobOffsets[blob]);
        counts.push_back(static_cast<std::uint32_t>(layout.blobs[blob].size()));
    }
    std::vector<Entry> entries = {
        {256, kLong, {layout.width}},
        {257, kLong, {layout.height}},
        {258, kShort, {8}},
        {259, kShort, {layout.compression}},
        {262, kShort, {1}},  // black is zero
        {277, kShort, {1}},
    };
    if (layout.tileSize != 0) {
        entries.push_back({322, kLong, {layout.tileSize}});
        entries.push_back({323, kLong, {layout.tileSize}});
        entries.push_back({324, kLong, offsets});
        entries.push_back({325, kLong, counts});
    } else {
        entries.push_back({273, kLong, offsets});
        entries.push_back({278, kLong, {layout.rowsPerStrip}});
        entries.push_back({279, kLong, counts});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

    std::string arrays;
    const std::uint32_t arraysStart = static_cast<std::uint32_t>(8 + data.size());
    std::string ifd;
    PutLittle(ifd, static_cast<std::uint32_t>(entries.size()), 2);
    for (const Entry& entry : entries) {
        PutLittle(ifd, entry.tag, 2);
        PutLittle(ifd, entry.type, 2);
        PutLittle(ifd, static_cast<std::uint32_t>(entry.values.size()), 4);
        const int size = entry.type == kShort ? 2 : 4;
        if (entry.values.size() * size <= 4) {
            std::string value;
            for (const std::uint32_t item : entry.values)
                PutLittle(value, item, size);
            value.resize(4, '\0');
            ifd += value;
        } else {
            PutLittle(ifd, arraysStart + static_cast<std::uint32_t>(arrays.size()), 4);
            for (const std::uint32_t item : entry.values)
                PutLittle(arrays, item, size);
        }
    }
    PutLittle(ifd, 0, 4);  // no next IFD
    if (arrays.size() % 2 != 0 || data.size() % 2 != 0)
        arrays += std::string((arrays.size() + data.size()) % 2, '\0');  // the IFD starts on a word
    std::string bytes("II*\0", 4);
    PutLittle(bytes, arraysStart + static_cast<std::uint32_t>(arrays.size()), 4);
    return bytes + data + arrays + ifd;
}

std::string TiffDeclaring(std::uint32_t width, std::uint32_t height)
{
    return TiffOfChunks(
        {.width = width, .height = height, .rowsPerStrip = height, .blobs = {std::string(16, '\0')}, .chunkBlob = {0}});
}

std::string BmpDeclaring(std::uint32_t width, std::uint32_t height)
{
    std::string bytes = EncodeBmp(Sized(4, 4));
    std::string size;
    PutLittle(size, width, 4);
    PutLittle(size, height, 4);
    return bytes.replace(18, 8, size);
}

}  // namespace samples
