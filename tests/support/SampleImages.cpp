/*
 * Makes sample pictures as byte strings, or on disk in the case of WriteTiff, by driving libjpeg,
 * libpng and libtiff or by writing headers and bitstreams byte by byte. EncodeJpeg, EncodePng,
 * EncodeBmp and WriteTiff take their pixels from one pattern function, so equal arguments give
 * equal samples in each format. The hand-written JPEG, BMP and TIFF code shares small helpers that
 * append integers in a fixed byte order, and works out offsets and lengths as it goes. No state
 * survives a call. Buffers that a library or stream allocates are copied into a string and then
 * freed.
 */
#include "tests/support/SampleImages.h"

#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace samples {

namespace {

// Value of channel `c` at (x, y): a gradient with some texture and noise.
unsigned char Sample(int x, int y, int c)
{
    // Unsigned arithmetic, so the products wrap modulo 2^32 without undefined behaviour. The hash
    // depends on its arguments alone, which keeps the pictures the same from run to run.
    uint32_t noise = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u
        ^ static_cast<uint32_t>(c) * 97u;
    noise ^= noise >> 13;
    // Only the low 4 bits of the hash are used, so the grain adds 0 to 15. At (0, 0) channel 1 the
    // hash is 97, which adds 1, and the sample is 60 + 1 = 61. Sums past 255 wrap round, which
    // leaves edges in large pictures.
    return static_cast<unsigned char>((x / 3 + y / 5 + c * 60 + ((x ^ y) & 31) + (noise & 15)) & 0xFF);
}

// One row of interleaved samples: channel c of pixel x is at x * channels + c, the layout the
// encoders below are set up to read.
std::vector<unsigned char> Row(int width, int channels, int y)
{
    // Widened before multiplying, so the product is not computed in int.
    std::vector<unsigned char> row(static_cast<size_t>(width) * channels);
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < channels; ++c)
            row[static_cast<size_t>(x) * channels + c] = Sample(x, y, c);
    return row;
}

// The value must fit in a byte, since only the low byte of the SHORT is filled in. The IFD offset
// of 8 counts from the "II", not from the start of "Exif".
std::string ExifOrientation(int orientation)
{
    // "Exif\0\0", then a little-endian TIFF header and one IFD holding the Orientation tag.
    const unsigned char block[] = {
        'E', 'x', 'i', 'f', 0, 0, //
        'I', 'I', 42, 0, 8, 0, 0, 0, // header, IFD at offset 8
        1, 0, // one entry
        0x12, 0x01, 3, 0, 1, 0, 0, 0, // Orientation, SHORT, count 1
        static_cast<unsigned char>(orientation), 0, 0, 0, // value
        0, 0, 0, 0, // no next IFD
    };
    // The length is passed because the block is full of zero bytes, at which a plain C string
    // would end. It comes to 6 + 8 + 18 = 32 bytes.
    return std::string(reinterpret_cast<const char*>(block), sizeof block);
}

// Appends the low `size` bytes of the value, lowest first: 0x0102 with size 2 gives 02 01. The
// size may be at most 4, as a shift by 32 bits or more is undefined.
void AppendLittleEndian(std::string& bytes, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// File header, info header and grey palette of a BMP; the caller appends exactly `pixelBytes`
// bytes of pixel data, since both size fields count on it.
std::string BmpHeaders(
    int width, int height, int bitCount, uint32_t compression, uint32_t paletteSize, uint32_t pixelBytes)
{
    // 14 bytes of file header, 40 of info header and 4 for each palette entry: 54 without a
    // palette, 54 + 1024 = 1078 with 256 entries.
    const uint32_t offset = 14 + 40 + paletteSize * 4;
    std::string bytes = "BM";
    AppendLittleEndian(bytes, offset + pixelBytes, 4);
    AppendLittleEndian(bytes, 0, 4);
    AppendLittleEndian(bytes, offset, 4);
    AppendLittleEndian(bytes, 40, 4);
    AppendLittleEndian(bytes, static_cast<uint32_t>(width), 4);
    // A negative height, which marks a top-down picture, goes through the cast as its two's
    // complement bit pattern.
    AppendLittleEndian(bytes, static_cast<uint32_t>(height), 4);
    AppendLittleEndian(bytes, 1, 2);
    AppendLittleEndian(bytes, static_cast<uint32_t>(bitCount), 2);
    AppendLittleEndian(bytes, compression, 4);
    AppendLittleEndian(bytes, pixelBytes, 4);
    AppendLittleEndian(bytes, 2835, 4);
    AppendLittleEndian(bytes, 2835, 4);
    AppendLittleEndian(bytes, paletteSize, 4);
    AppendLittleEndian(bytes, 0, 4);
    // Entry i has i in blue, green and red and 0 in the fourth byte, so entry 5 is 05 05 05 00 and
    // a palette index equals its grey level.
    for (uint32_t i = 0; i < paletteSize; ++i)
        AppendLittleEndian(bytes, i * 0x010101u, 4);
    return bytes;
}

}  // namespace

std::string EncodeJpeg(const JpegOptions& options)
{
    jpeg_compress_struct encoder {};
    jpeg_error_mgr errors {};
    // The standard handler ends the process on a fatal error, which is why no call below is
    // checked. It has to be in place before the encoder is created, since creation can already
    // report errors.
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the output itself and enlarges it as needed.
    // The two variables hold the result only after jpeg_finish_compress.
    jpeg_mem_dest(&encoder, &buffer, &size);

    encoder.image_width = static_cast<JDIMENSION>(options.width);
    encoder.image_height = static_cast<JDIMENSION>(options.height);
    // The component count also tells Row how many channels to make, so it has to agree with the
    // colour space.
    switch (options.colour) {
    case JpegOptions::Colour::Rgb:
        encoder.input_components = 3;
        encoder.in_color_space = JCS_RGB;
        break;
    case JpegOptions::Colour::Grey:
        encoder.input_components = 1;
        encoder.in_color_space = JCS_GRAYSCALE;
        break;
    case JpegOptions::Colour::Cmyk:
        encoder.input_components = 4;
        encoder.in_color_space = JCS_CMYK;
        break;
    }
    // The defaults depend on the input colour space, so this follows the switch; it also resets
    // earlier settings, so quality and scans come after it.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, options.quality, TRUE);
    if (options.progressive)
        jpeg_simple_progression(&encoder);
    // Declared outside the branch because the encoder keeps a pointer into it until compression
    // ends.
    std::vector<jpeg_scan_info> scans;
    if (options.everyScan) {
        // 10 is the largest successive-approximation shift libjpeg accepts for 8-bit samples.
        constexpr int kMaxShift = 10;
        // The scans of a component start with coefficient 0, because libjpeg refuses AC scans of a
        // component whose DC scan has not come yet. Three components give 3 * 64 * 11 = 2112
        // scans.
        for (int component = 0; component < encoder.num_components; ++component) {
            for (int coefficient = 0; coefficient < 64; ++coefficient) {
                for (int shift = kMaxShift; shift >= 0; --shift) {
                    jpeg_scan_info scan {};
                    scan.comps_in_scan = 1;
                    scan.component_index[0] = component;
                    scan.Ss = scan.Se = coefficient;
                    // Ah is the shift of the scan before, or 0 for the first one. The pairs (Ah,
                    // Al) thus run (0, 10), (10, 9), ... (1, 0), each refinement adding one bit.
                    scan.Ah = shift == kMaxShift ? 0 : shift + 1;
                    scan.Al = shift;
                    scans.push_back(scan);
                }
            }
        }
        // Taken after the last push_back, since growth moves the elements. This script replaces
        // the one from jpeg_simple_progression and makes the file progressive even when that
        // option is off.
        encoder.scan_info = scans.data();
        encoder.num_scans = static_cast<int>(scans.size());
    }
    encoder.restart_in_rows = options.restartInterval;
    jpeg_start_compress(&encoder, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
    if (options.exifOrientation != 0) {
        const std::string exif = ExifOrientation(options.exifOrientation);
        jpeg_write_marker(&encoder, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
            static_cast<unsigned>(exif.size()));
    }
    // jpeg_write_scanlines advances next_scanline, which serves as the row number here.
    while (encoder.next_scanline < encoder.image_height) {
        std::vector<unsigned char> row
            = Row(options.width, encoder.input_components, static_cast<int>(encoder.next_scanline));
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    // Destroying the encoder does not release the memory destination's buffer, so it is copied and
    // freed here.
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

std::string EncodePng(int width, int height, bool interlaced)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y) {
        const std::vector<unsigned char> row = Row(width, 3, y);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    // The macro takes the image by name, not by address, and does a trial run to find the size. A
    // row stride of 0 means tightly packed rows, as `pixels` holds them.
    if (!interlaced) {
        png_alloc_size_t size = 0;
        png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr);
        std::string bytes(size, '\0');
        png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr);
        // Cut to the size that the real write reports.
        bytes.resize(size);
        return bytes;
    }
    // The simplified interface cannot interlace; the classic one writes to a stream.
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, stream);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Adam7 goes over the picture in several passes, so png_write_image needs pointers to all the
    // rows at once. They point into `pixels`, which must not change size meanwhile.
    std::vector<png_bytep> rows;
    for (int y = 0; y < height; ++y)
        rows.push_back(pixels.data() + static_cast<size_t>(y) * width * 3);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The stream sets `buffer` and `size` when it is flushed or closed, so closing has to come
    // before the copy.
    std::fclose(stream);
    std::string bytes(buffer, size);
    std::free(buffer);
    return bytes;
}

std::string EncodeBmp(int width, int height, bool topDown)
{
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of samples and a
    // stride of (15 + 3) / 4 * 4 = 16.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
    std::string bytes = BmpHeaders(width, topDown ? -height : height, 24, 0, 0, stride * height);
    for (int y = 0; y < height; ++y) {
        const std::vector<unsigned char> row = Row(width, 3, y);
        std::string line(reinterpret_cast<const char*>(row.data()), row.size());
        line.resize(stride, '\0');
        bytes += line;
    }
    return bytes;
}

std::string EncodeRle8Bmp(int width, int height)
{
    std::string pixels;
    for (int y = 0; y < height; ++y) {
        // A run's count is a single byte, so a row wider than 255 needs several runs: a width of
        // 300 gives 255 and 45.
        for (int x = 0; x < width; x += 255) {
            pixels += static_cast<char>(std::min(255, width - x));
            // The palette index follows the row number and starts again at 0 in row 256.
            pixels += static_cast<char>(y & 0xFF);
        }
        pixels += std::string("\0\0", 2); // end of line
    }
    pixels += std::string("\0\1", 2); // end of picture
    // The headers are built last because they state the size of the compressed data, known only
    // now.
    return BmpHeaders(width, height, 8, 1, 256, static_cast<uint32_t>(pixels.size())) + pixels;
}

// The layout fields are set before any pixel is written, as libtiff needs them to size its strips
// or tiles.
bool WriteTiff(const std::filesystem::path& path, int width, int height, bool tiled)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    bool ok = true;
    if (tiled) {
        constexpr int kTile = 16;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTile);
        std::vector<unsigned char> tile(kTile * kTile * 3);
        for (int ty = 0; ty < height; ty += kTile) {
            for (int tx = 0; tx < width; tx += kTile) {
                // Tiles are whole even at the right and bottom edges. With a width of 20 the
                // second tile covers columns 16 to 31, and the pattern simply runs on past the
                // picture.
                for (int y = 0; y < kTile; ++y)
                    for (int x = 0; x < kTile; ++x)
                        for (int c = 0; c < 3; ++c)
                            tile[(y * kTile + x) * 3 + c] = Sample(tx + x, ty + y, c);
                // The write stands before `&& ok`, so a failed tile does not stop the later ones
                // from being written, yet the failure stays in the result.
                ok = TIFFWriteTile(
                         tiff, tile.data(), static_cast<uint32_t>(tx), static_cast<uint32_t>(ty), 0, 0)
                        >= 0
                    && ok;
            }
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
        for (int y = 0; y < height; ++y) {
            std::vector<unsigned char> row = Row(width, 3, y);
            ok = TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) == 1 && ok;
        }
    }
    TIFFClose(tiff);
    return ok;
}

namespace {

// Counterpart of AppendLittleEndian for JPEG fields, highest byte first: 0x0102 with size 2 gives
// 01 02.
void AppendBigEndian(std::string& bytes, uint32_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A marker segment: the marker, then its length (which counts itself) and its content.
void AppendSegment(std::string& bytes, unsigned char marker, const std::string& content)
{
    bytes += '\xFF';
    bytes += static_cast<char>(marker);
    // The 2 is the length field itself: a quantization table of 65 bytes is announced as 67.
    // Content above 65533 bytes would not fit the field.
    AppendBigEndian(bytes, static_cast<uint32_t>(content.size() + 2), 2);
    bytes += content;
}

}  // namespace

std::string HostileJpeg(int width, int height, bool progressive, int scans)
{
    std::string bytes = "\xFF\xD8";
    AppendSegment(bytes, 0xDB, std::string(1, '\0') + std::string(64, '\1')); // table 0, all ones
    std::string frame;
    AppendBigEndian(frame, 8, 1); // precision
    // JPEG puts height before width, each in 16 bits, so values above 65535 would lose their upper
    // bits.
    AppendBigEndian(frame, static_cast<uint32_t>(height), 2);
    AppendBigEndian(frame, static_cast<uint32_t>(width), 2);
    frame += std::string("\x01\x01\x11\x00", 4); // one component: id 1, 1 x 1, table 0
    AppendSegment(bytes, progressive ? 0xC2 : 0xC0, frame);
    // DC table 0 and AC table 0, each a single one-bit code: difference 0, end of block.
    std::string table(1, '\x00');
    // After the class and id byte come 16 counts, one for each code length, then the symbols. Here
    // one code of length 1 stands for symbol 0.
    table += '\x01';
    table += std::string(15, '\0');
    table += '\0';
    AppendSegment(bytes, 0xC4, table);
    // The upper half of the first byte is the table class, so 0x10 makes the same contents AC
    // table 0.
    table[0] = '\x10';
    AppendSegment(bytes, 0xC4, table);
    for (int scan = 0; scan < scans; ++scan) {
        // Component 1 with tables 0 / 0; spectral range 0-63 (sequential) or 0-0 (the DC scan).
        const char* header = progressive ? "\x01\x01\x00\x00\x00\x00" : "\x01\x01\x00\x00\x3F\x00";
        AppendSegment(bytes, 0xDA, std::string(header, 6));
        // 32 zero bits of picture data. A sequential block takes two of them (DC code, end of
        // block), so they cover 16 blocks; a block of a DC scan takes one, so they cover 32.
        bytes += std::string(4, '\0');
    }
    bytes += "\xFF\xD9";
    return bytes;
}

std::string JpegOfRisingDc(int width, int height, bool progressive)
{
    std::string bytes = "\xFF\xD8";
    AppendSegment(bytes, 0xDB, std::string(1, '\0') + std::string(64, '\1'));
    std::string frame;
    AppendBigEndian(frame, 8, 1);
    AppendBigEndian(frame, static_cast<uint32_t>(height), 2);
    AppendBigEndian(frame, static_cast<uint32_t>(width), 2);
    frame += std::string("\x01\x01\x11\x00", 4);
    AppendSegment(bytes, progressive ? 0xC2 : 0xC0, frame);
    // DC table 0: the one-bit code 0 for category 11; AC table 0: the one-bit code 0 for the end of
    // a block.
    std::string table = std::string(1, '\x00') + '\x01' + std::string(15, '\0') + '\x0B';
    AppendSegment(bytes, 0xC4, table);
    // Reuses the table as AC table 0, with the symbol changed from category 11 to 0, the end of a
    // block.
    table[0] = '\x10';
    table.back() = '\0';
    AppendSegment(bytes, 0xC4, table);
    const char* header = progressive ? "\x01\x01\x00\x00\x00\x00" : "\x01\x01\x00\x00\x3F\x00";
    AppendSegment(bytes, 0xDA, std::string(header, 6));

    // Each block: code 0, then 2047 in 11 bits, then (sequential) the end of block, code 0.
    const uint64_t blocks = static_cast<uint64_t>((width + 7) / 8) * ((height + 7) / 8);
    // One code bit and 11 value bits, plus one bit for the end of block in a sequential file.
    const int blockBits = progressive ? 12 : 13;
    uint32_t pending = 0;
    int pendingBits = 0;
    for (uint64_t block = 0; block < blocks; ++block) {
        // Appends 0 and eleven ones, and in a sequential file a final 0. Only the low
        // `pendingBits` bits count; at most 7 + 13 = 20 are waiting, so 32 bits suffice and older
        // ones may fall off the top.
        pending = pending << blockBits | 0x7FFu << (blockBits - 12);
        pendingBits += blockBits;
        while (pendingBits >= 8) {
            // Takes the oldest 8 bits. The first sequential block, 0111111111110, gives 0x7F and
            // leaves 11110.
            const auto byte = static_cast<char>((pending >> (pendingBits - 8)) & 0xFF);
            bytes += byte;
            if (byte == '\xFF')
                bytes += '\0'; // stuffing
            pendingBits -= 8;
        }
    }
    // The last byte is filled up with ones: 11110 becomes 11110111, 0xF7. In a progressive file of
    // one block the leftover 1111 becomes 0xFF, so this byte may need stuffing too.
    if (pendingBits > 0) {
        bytes += static_cast<char>(((pending << (8 - pendingBits)) | (0xFF >> pendingBits)) & 0xFF);
        if (bytes.back() == '\xFF')
            bytes += '\0';
    }
    return bytes + "\xFF\xD9";
}

std::string FlatPng(int width, int height, size_t textBytes)
{
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, stream);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
        PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // A zero byte would end the text; a run of one letter deflates just as well.
    std::string text(textBytes, 'a');
    // A writable array, because png_text takes its key as a non-const pointer.
    char key[] = "Comment";
    png_text chunk {};
    chunk.compression = PNG_TEXT_COMPRESSION_zTXt;
    chunk.key = key;
    chunk.text = text.data();
    chunk.text_length = text.size();
    // Has to come before png_write_info, which puts the chunk ahead of the image data.
    if (textBytes != 0)
        png_set_text(png, info, &chunk, 1);
    png_write_info(png, info);
    // One row of zeros serves for the whole picture, so memory for pixels does not grow with the
    // height.
    const std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(stream);
    std::string bytes(buffer, size);
    std::free(buffer);
    return bytes;
}

std::string DeflatedZeros(size_t bytes)
{
    const std::string zeros(bytes, '\0');
    // compressBound gives the largest size the output can take, so compress2 has room enough; it
    // then sets `size` to the real length.
    uLongf size = compressBound(static_cast<uLong>(bytes));
    std::string deflated(size, '\0');
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(zeros.data()),
        static_cast<uLong>(bytes), Z_BEST_COMPRESSION);
    deflated.resize(size);
    return deflated;
}

// Offsets are computed before the parts are joined, so they hold only for the order header, blobs,
// arrays, IFD used at the end.
std::string EncodeTiff(const TiffLayout& layout)
{
    constexpr uint16_t kShort = 3;
    constexpr uint16_t kLong = 4;
    struct Entry {
        uint16_t tag;
        uint16_t type;
        std::vector<uint32_t> values;
    };
    // Blobs first, after the 8-byte header; then the offset and count arrays; then the IFD.
    std::string data;
    std::vector<uint32_t> blobOffsets;
    for (const std::string& blob : layout.blobs) {
        blobOffsets.push_back(static_cast<uint32_t>(8 + data.size()));
        data += blob;
    }
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> counts;
    // Blobs of 100 and 20 bytes lie at 8 and 108; chunkBlob {0, 0, 1} then gives offsets {8, 8,
    // 108} and counts {100, 100, 20}. The indexes are not checked and must be below blobs.size().
    for (const size_t blob : layout.chunkBlob) {
        offsets.push_back(blobOffsets[blob]);
        counts.push_back(static_cast<uint32_t>(layout.blobs[blob].size()));
    }
    const bool tiled = layout.tileSize != 0;
    std::vector<Entry> entries = {
        { 256, kLong, { layout.width } },
        { 257, kLong, { layout.height } },
        { 258, kShort, { 8 } },
        { 259, kShort, { layout.compression } },
        { 262, kShort, { 1 } }, // black is zero
        { 277, kShort, { 1 } },
    };
    if (tiled) {
        entries.push_back({ 322, kLong, { layout.tileSize } });
        entries.push_back({ 323, kLong, { layout.tileSize } });
        entries.push_back({ 324, kLong, offsets });
        entries.push_back({ 325, kLong, counts });
    } else {
        entries.push_back({ 273, kLong, offsets });
        entries.push_back({ 278, kLong, { layout.rowsPerStrip } });
        entries.push_back({ 279, kLong, counts });
    }
    // TIFF wants the entries in ascending tag order, and the ones just added belong among the
    // fixed ones: 273 goes before 277.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

    std::string arrays;
    const uint32_t arraysStart = static_cast<uint32_t>(8 + data.size());
    std::string ifd;
    AppendLittleEndian(ifd, static_cast<uint32_t>(entries.size()), 2);
    for (const Entry& entry : entries) {
        AppendLittleEndian(ifd, entry.tag, 2);
        AppendLittleEndian(ifd, entry.type, 2);
        AppendLittleEndian(ifd, static_cast<uint32_t>(entry.values.size()), 4);
        const int size = entry.type == kShort ? 2 : 4;
        // Values that fit in 4 bytes stand in the entry itself, at its start; longer lists go to
        // `arrays` and the entry holds their file offset. The offsets of a single chunk are thus
        // inline, those of two chunks are not.
        if (entry.values.size() * size <= 4) {
            std::string inline_;
            for (const uint32_t value : entry.values)
                AppendLittleEndian(inline_, value, size);
            inline_.resize(4, '\0');
            ifd += inline_;
        } else {
            AppendLittleEndian(ifd, arraysStart + static_cast<uint32_t>(arrays.size()), 4);
            for (const uint32_t value : entry.values)
                AppendLittleEndian(arrays, value, size);
        }
    }
    AppendLittleEndian(ifd, 0, 4); // no next IFD
    // With 5 bytes of blobs and 12 of arrays the sum is odd, so one zero is added.
    if (arrays.size() % 2 != 0 || data.size() % 2 != 0)
        arrays += std::string((arrays.size() + data.size()) % 2, '\0'); // the IFD starts on a word
    std::string bytes = "II*";
    bytes += '\0';
    // Computed after the padding, which is part of `arrays` by now, so it points exactly at the
    // IFD.
    AppendLittleEndian(bytes, arraysStart + static_cast<uint32_t>(arrays.size()), 4);
    return bytes + data + arrays + ifd;
}

}  // namespace samples
