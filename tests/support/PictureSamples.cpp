/*
 * Builds picture files in memory, returned as byte strings, for tests that read pictures. A
 * Picture is turned into RGB bytes by RgbPixels, and the Encode functions pass these to libjpeg,
 * libpng or libtiff, or write the BMP layout by hand; where a library writes to a file, the bytes
 * go through a temporary one that is read back and removed. The Declaring functions and PngBomb
 * make files whose headers state a size of the caller's choice while the file itself stays small.
 */
#include "tests/support/PictureSamples.h"

#include <libexif/exif-data.h>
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

#include <jpeglib.h>

namespace thumbsamples {

namespace {

// Paints four flat quadrants, row by row without padding. With noise on, the values come from a
// generator started from the seed alone, so the same Picture gives the same bytes on every run.
std::vector<std::uint8_t> RgbPixels(const Picture& picture)
{
    std::vector<std::uint8_t> pixels(std::size_t(picture.width) * picture.height * 3);
    unsigned state = picture.seed * 2654435761u + 1;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Quadrants are ordered top left, top right, bottom left, bottom right. With an odd
            // size the middle goes right or down: at width 5, columns 0 and 1 are left and 2 to 4
            // right.
            const Rgb& colour
                = picture.quadrants[(y >= picture.height / 2 ? 2 : 0) + (x >= picture.width / 2 ? 1 : 0)];
            std::uint8_t* pixel = &pixels[(std::size_t(y) * picture.width + x) * 3];
            const std::uint8_t channels[3] = {colour.red, colour.green, colour.blue};
            for (int c = 0; c < 3; ++c) {
                int value = channels[c];
                if (picture.noise) {
                    state = state * 1103515245u + 12345u;
                    // Random grain of -20 to 20 plus a diagonal ramp of -32 to 31, so a channel
                    // moves by -52 to 51 before the clamp. The generator advances once per
                    // channel, which makes the grain coloured.
                    value += int((state >> 16) % 41) - 20 + ((x + y) % 64) - 32;
                }
                pixel[c] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
            }
        }
    }
    return pixels;
}

// Returns the block with its leading Exif identifier, as libexif saves it, ready to be the payload
// of an APP1 segment.
std::string ExifBlock(const JpegOptions& options)
{
    ExifData* data = exif_data_new();
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    if (options.orientation != 0) {
        ExifEntry* entry = exif_entry_new();
        // The entry has to be in its directory before it is initialized, because libexif takes the
        // byte order from the data the entry belongs to.
        exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
        exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
        // Must use the byte order set on the data above, or the orientation is read back with its
        // bytes swapped.
        exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL, static_cast<ExifShort>(options.orientation));
        // The directory holds its own reference, so this only drops the local one.
        exif_entry_unref(entry);
    }
    if (options.exifThumbnail) {
        // Uses fresh options instead of the caller's, which would ask for a thumbnail inside the
        // thumbnail without end.
        const std::string thumbnail = EncodeJpeg(*options.exifThumbnail, JpegOptions().Quality(80));
        // libexif frees this buffer together with the data, so it has to come from malloc and not
        // from new or a string.
        data->data = static_cast<unsigned char*>(std::malloc(thumbnail.size()));
        std::memcpy(data->data, thumbnail.data(), thumbnail.size());
        data->size = static_cast<unsigned>(thumbnail.size());
    }
    unsigned char* bytes = nullptr;
    unsigned size = 0;
    exif_data_save_data(data, &bytes, &size);
    // Copied out before the free: libexif allocated the buffer and leaves it to the caller.
    std::string block(reinterpret_cast<const char*>(bytes), size);
    std::free(bytes);
    exif_data_unref(data);
    return block;
}

std::string Slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// mkstemp creates the file and fills in the X's in place, which reserves the name. The descriptor
// is closed because callers open the path again themselves; they also remove the file.
std::filesystem::path TemporaryPath()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "thumbsample-XXXXXX").string();
    const int descriptor = mkstemp(pattern.data());
    if (descriptor >= 0)
        close(descriptor);
    return pattern;
}

// Most significant byte first, as PNG stores numbers: 258 becomes 00 00 01 02.
void PutBig32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Least significant byte first, as BMP and little-endian TIFF store numbers: 54 in 4 bytes becomes
// 36 00 00 00. Bits above the given byte count are dropped.
void PutLittle(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PngChunk(std::string& out, const char* type, const std::string& data)
{
    // The length counts the data alone, while the checksum further down covers the type and the
    // data. A decoder rejects the chunk if the two are mixed up.
    PutBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    PutBig32(out,
             static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The idat argument must already be a zlib stream. Nothing checks that it fits the declared size,
// which lets callers pair a large header with little data.
std::string PngWithIdat(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType,
                        const std::string& idat)
{
    std::string out("\x89PNG\r\n\x1A\n", 8);
    std::string header;
    PutBig32(header, width);
    PutBig32(header, height);
    // The closing zeros are compression method, filter method and no interlacing; with the two
    // sizes they bring the header to its 13 bytes.
    header += {static_cast<char>(bitDepth), static_cast<char>(colourType), 0, 0, 0};
    PngChunk(out, "IHDR", header);
    PngChunk(out, "IDAT", idat);
    PngChunk(out, "IEND", "");
    return out;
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

std::string EncodeJpeg(const Picture& picture, const JpegOptions& options)
{
    return EncodeJpeg(picture.width, picture.height, RgbPixels(picture), options);
}

// Expects width * height * 3 bytes in rgb. Errors go to libjpeg's standard handler, which ends the
// process on a fatal one, so no failure is returned.
std::string EncodeJpeg(int width, int height, const std::vector<std::uint8_t>& rgb, const JpegOptions& options)
{
    // libjpeg takes rows through non-const pointers, hence the copy.
    std::vector<std::uint8_t> pixels = rgb;
    jpeg_compress_struct encoder{};
    jpeg_error_mgr errors{};
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates and grows the output itself; the caller frees it.
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = static_cast<JDIMENSION>(width);
    encoder.image_height = static_cast<JDIMENSION>(height);
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    // Derives its defaults from the input colour space, so that is set before, and the choices
    // below come after or they would be overwritten.
    jpeg_set_defaults(&encoder);
    if (options.grey)
        jpeg_set_colorspace(&encoder, JCS_GRAYSCALE);
    jpeg_set_quality(&encoder, options.quality, TRUE);
    // The scan script depends on the number of components, so this follows the switch to grey.
    if (options.progressive)
        jpeg_simple_progression(&encoder);
    jpeg_start_compress(&encoder, TRUE);
    if (options.orientation != 0 || options.exifThumbnail) {
        const std::string exif = ExifBlock(options);
        // Extra markers are accepted only between the start of compression and the first scanline.
        // This places the Exif segment after the JFIF header that libjpeg writes at the start.
        jpeg_write_marker(&encoder, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                          static_cast<unsigned>(exif.size()));
    }
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW row = &pixels[std::size_t(encoder.next_scanline) * width * 3];
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    // Flushes the last data and sets the final buffer and size, so neither may be read earlier.
    // Destroying the encoder does not free the buffer.
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

// Inserts an Exif segment into a finished JPEG without encoding it again. The input has to start
// with SOI directly followed by APP0, since the insertion point is worked out from the length at
// bytes 4 and 5.
std::string AddExif(const std::string& jpeg, const JpegOptions& options)
{
    const std::string exif = ExifBlock(options);
    std::string segment = "\xFF\xE1";
    // A segment's length includes its own two bytes but not the marker: 300 bytes of Exif give
    // 302, stored as 01 2E.
    segment.push_back(static_cast<char>((exif.size() + 2) >> 8));
    segment.push_back(static_cast<char>((exif.size() + 2) & 0xFF));
    segment += exif;
    // After SOI and the JFIF APP0 segment: FF D8, FF E0, its length.
    const std::size_t app0 = 2 + 2 + ((std::size_t(std::uint8_t(jpeg[4])) << 8) | std::uint8_t(jpeg[5]));
    // With the usual APP0 length of 16 the cut falls at byte 20.
    return jpeg.substr(0, app0) + segment + jpeg.substr(app0);
}

std::string EncodeInkJpeg(const Picture& picture, InkJpeg kind)
{
    return EncodeInkJpeg(picture.width, picture.height, RgbPixels(picture), kind);
}

std::string EncodeInkJpeg(int width, int height, const std::vector<std::uint8_t>& rgb, InkJpeg kind)
{
    std::vector<std::uint8_t> inks(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        const std::uint8_t* pixel = &rgb[i * 3];
        // The brightest channel fixes the black ink, and the rest is divided by it, with white / 2
        // for rounding. RGB 200, 100, 0 gives white 200, inks 0, 127, 255 and black 55. Pure black
        // has white 0, so it gets black ink only and skips the division.
        const int white = std::max({pixel[0], pixel[1], pixel[2]});
        // Colour ink on top of black ink: RGB = (1 - C)(1 - K) in shares of 255.
        for (int c = 0; c < 3; ++c)
            inks[i * 4 + c] = static_cast<std::uint8_t>(white == 0 ? 0 : 255 - (pixel[c] * 255 + white / 2) / white);
        inks[i * 4 + 3] = static_cast<std::uint8_t>(255 - white);
        // The kinds that carry the Adobe marker store inks inverted, 255 meaning no ink, as
        // Adobe's files do.
        if (kind != InkJpeg::kPlainCmyk) {
            for (int c = 0; c < 4; ++c)
                inks[i * 4 + c] = static_cast<std::uint8_t>(255 - inks[i * 4 + c]);
        }
    }
    jpeg_compress_struct encoder{};
    jpeg_error_mgr errors{};
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = static_cast<JDIMENSION>(width);
    encoder.image_height = static_cast<JDIMENSION>(height);
    encoder.input_components = 4;
    encoder.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&encoder);
    jpeg_set_colorspace(&encoder, kind == InkJpeg::kYcck ? JCS_YCCK : JCS_CMYK);
    // Comes after jpeg_set_colorspace, which switches the marker on for both colour spaces; plain
    // CMYK has to go without it.
    encoder.write_Adobe_marker = kind != InkJpeg::kPlainCmyk;
    jpeg_set_quality(&encoder, 95, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW row = &inks[std::size_t(encoder.next_scanline) * width * 4];
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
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
        // Multiplying by 257 repeats the byte in both halves, so the full range is kept: 255
        // becomes 65535 and 128 becomes 0x8080.
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<std::uint16_t>(pixels[std::size_t(y) * row.size() + i] * 257);
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    // Closing writes the directory and flushes the file, so it has to come before the bytes are
    // read back.
    TIFFClose(tiff);
    std::string bytes = Slurp(path);
    std::filesystem::remove(path);
    return bytes;
}

std::string EncodePng(const Picture& picture, bool interlaced)
{
    std::vector<std::uint8_t> pixels = RgbPixels(picture);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    if (!interlaced) {
        png_alloc_size_t size = 0;
        // The first call has no memory to write to and only reports the size needed; the second
        // fills the string, which is then cut to what was written.
        png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
        std::string bytes(size, '\0');
        png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
        bytes.resize(size);
        return bytes;
    }
    // The simplified API writes no interlaced files; the classic one does, through a file.
    const std::filesystem::path path = TemporaryPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_bytep> rows(image.height);
    for (png_uint_32 y = 0; y < image.height; ++y)
        rows[y] = &pixels[std::size_t(y) * picture.width * 3];
    // libpng keeps these row pointers, which lead into pixels, so both vectors have to live until
    // png_write_png returns.
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    // The tail of the file may still sit in stdio's buffer until this close, so reading it back
    // has to wait.
    std::fclose(file);
    std::string bytes = Slurp(path);
    std::filesystem::remove(path);
    return bytes;
}

std::string EncodeBmp(const Picture& picture)
{
    const std::vector<std::uint8_t> pixels = RgbPixels(picture);
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 and takes 16.
    const std::uint32_t stride = (std::uint32_t(picture.width) * 3 + 3) & ~3u;
    const std::uint32_t dataSize = stride * std::uint32_t(picture.height);
    std::string out = "BM";
    // 54 is the 14-byte file header plus the 40-byte info header, so it is also the offset of the
    // pixels written below.
    PutLittle(out, 54 + dataSize, 4);
    PutLittle(out, 0, 4);
    PutLittle(out, 54, 4);
    PutLittle(out, 40, 4);
    PutLittle(out, std::uint32_t(picture.width), 4);
    PutLittle(out, std::uint32_t(picture.height), 4);
    PutLittle(out, 1, 2);
    PutLittle(out, 24, 2);
    PutLittle(out, 0, 4);  // BI_RGB
    PutLittle(out, dataSize, 4);
    // Resolution in pixels per metre, about 72 dots per inch.
    PutLittle(out, 2835, 4);
    PutLittle(out, 2835, 4);
    PutLittle(out, 0, 4);
    PutLittle(out, 0, 4);
    // A positive height in the header means the bottom row is stored first.
    for (int y = picture.height - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* pixel = &pixels[(std::size_t(y) * picture.width + x) * 3];
            // BMP stores blue, green, red.
            row += {static_cast<char>(pixel[2]), static_cast<char>(pixel[1]), static_cast<char>(pixel[0])};
        }
        row.resize(stride, '\0');
        out += row;
    }
    return out;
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
        // TIFF requires tile sides to be multiples of 16.
        constexpr std::uint32_t kTile = 16;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTile);
        std::vector<std::uint8_t> tile(kTile * kTile * 3);
        for (std::uint32_t top = 0; top < std::uint32_t(picture.height); top += kTile) {
            for (std::uint32_t left = 0; left < std::uint32_t(picture.width); left += kTile) {
                // Tiles are written whole even where they reach past the picture. Without
                // clearing, the overhang would hold pixels of the previous tile.
                std::fill(tile.begin(), tile.end(), 0);
                // Copies only the part inside the picture: at width 20 the second tile gets
                // columns 16 to 19 and stays black in its other 12.
                for (std::uint32_t y = top; y < std::min<std::uint32_t>(top + kTile, picture.height); ++y)
                    for (std::uint32_t x = left; x < std::min<std::uint32_t>(left + kTile, picture.width);
                         ++x)
                        std::memcpy(&tile[((y - top) * kTile + (x - left)) * 3],
                                    &pixels[(std::size_t(y) * picture.width + x) * 3], 3);
                // The tile is addressed by the pixel position of its corner, not by a tile number.
                TIFFWriteTile(tiff, tile.data(), left, top, 0, 0);
            }
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
        for (int y = 0; y < picture.height; ++y)
            TIFFWriteScanline(tiff, &pixels[std::size_t(y) * picture.width * 3],
                              static_cast<std::uint32_t>(y), 0);
    }
    TIFFClose(tiff);
    std::string bytes = Slurp(path);
    std::filesystem::remove(path);
    return bytes;
}

// Patches the size in the frame header of a real 16 by 16 JPEG, height before width. The fields
// hold 16 bits, so larger values lose their upper part: 70000 would be stored as 4464.
std::string JpegDeclaring(std::uint32_t width, std::uint32_t height)
{
    std::string bytes = EncodeJpeg(Sized(16, 16));
    // SOF0: FF C0, length (2), precision (1), height (2), width (2).
    const std::size_t frame = bytes.find("\xFF\xC0");
    bytes[frame + 5] = static_cast<char>(height >> 8);
    bytes[frame + 6] = static_cast<char>(height & 0xFF);
    bytes[frame + 7] = static_cast<char>(width >> 8);
    bytes[frame + 8] = static_cast<char>(width & 0xFF);
    return bytes;
}

std::string PngDeclaring(std::uint32_t width, std::uint32_t height)
{
    // One row's worth of zeros; the rest of the picture is missing.
    const std::string row(std::size_t(width) * 3 + 1, '\0');
    uLongf size = compressBound(static_cast<uLong>(row.size()));
    std::string idat(size, '\0');
    compress(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(row.data()),
             static_cast<uLong>(row.size()));
    // compressBound gave an upper limit; compress has put the true length into size.
    idat.resize(size);
    return PngWithIdat(width, height, 8, 2, idat);
}

// Unlike PngDeclaring, this holds data for every declared row. Black rows of 1-bit grey compress
// to almost nothing, so a small file unpacks to a very large picture.
std::string PngBomb(std::uint32_t width, std::uint32_t height)
{
    // Eight pixels a byte, rounded up, plus the filter byte: width 10 takes 3 bytes.
    const std::size_t rowBytes = (std::size_t(width) + 7) / 8 + 1;
    const std::vector<Bytef> row(rowBytes, 0);
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    std::string idat;
    std::vector<Bytef> out(1 << 16);
    // The same row is fed in again for each line, so memory does not grow with the unpacked size.
    // Only the last row finishes the stream.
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

std::string TiffDeclaring(std::uint32_t width, std::uint32_t height)
{
    // Little-endian header, then one IFD: width, height, 8-bit grey, one uncompressed strip of 16
    // bytes at offset 8 standing in for all of it.
    std::string out("II*\0", 4);
    // The directory starts at 24, after the 8-byte header and the 16-byte strip.
    PutLittle(out, 24, 4);
    out += std::string(16, '\0');
    const struct {
        std::uint16_t tag, type;
        std::uint32_t value;
    } entries[] = {
        {256, 4, width}, {257, 4, height}, {258, 3, 8},      {259, 3, 1},  {262, 3, 1},
        {273, 4, 8},     {277, 3, 1},      {278, 4, height}, {279, 4, 16},
    };
    PutLittle(out, std::size(entries), 2);
    for (const auto& entry : entries) {
        PutLittle(out, entry.tag, 2);
        PutLittle(out, entry.type, 2);
        PutLittle(out, 1, 4);
        // Every value takes 4 bytes; in little-endian order a 16-bit one then lies in the first
        // two, where readers look for it.
        PutLittle(out, entry.value, 4);
    }
    // A next-directory offset of 0 ends the chain.
    PutLittle(out, 0, 4);
    return out;
}

std::string BmpDeclaring(std::uint32_t width, std::uint32_t height)
{
    std::string bytes = EncodeBmp(Sized(4, 4));
    // Width sits at 18, after the 14-byte file header and the info header's 4-byte size, and
    // height follows at 22. The size fields and pixels remain those of the 4 by 4 picture.
    bytes.replace(18, 4,
                  std::string{static_cast<char>(width), static_cast<char>(width >> 8),
                              static_cast<char>(width >> 16), static_cast<char>(width >> 24)});
    bytes.replace(22, 4,
                  std::string{static_cast<char>(height), static_cast<char>(height >> 8),
                              static_cast<char>(height >> 16), static_cast<char>(height >> 24)});
    return bytes;
}

}  // namespace thumbsamples
