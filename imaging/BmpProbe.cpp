// Windows and OS/2 bitmaps, read by hand. An uncompressed picture is complete when the file holds
// every row; an RLE picture is walked to its end mark without being drawn.
#include "imaging/FormatProbes.h"

#include <cstdlib>

namespace imaging::detail {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12; // OS/2 1.x: 16-bit dimensions, no compression
constexpr uint32_t kLargestInfoHeader = 124;

enum Compression : uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

uint32_t Read16(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0] | bytes[1] << 8);
}

uint32_t Read32(const unsigned char* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
        | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

struct BmpHeader {
    uint32_t pixelOffset = 0;
    uint32_t width = 0;
    uint32_t height = 0; // rows, whichever way they run
    bool topDown = false;
    uint32_t bitCount = 0;
    uint32_t compression = kRgb;
};

// The next byte, or -1 at the end.
int ReadByte(codecs::ByteSource& file)
{
    unsigned char byte = 0;
    return file.Read(&byte, 1) == 1 ? byte : -1;
}

bool ReadHeader(codecs::ByteSource& file, BmpHeader& header)
{
    unsigned char bytes[kFileHeaderSize + kLargestInfoHeader] = {};
    if (file.Read(bytes, kFileHeaderSize + 4) != kFileHeaderSize + 4 || bytes[0] != 'B'
        || bytes[1] != 'M')
        return false;
    header.pixelOffset = Read32(bytes + 10);
    unsigned char* info = bytes + kFileHeaderSize;
    const uint32_t infoSize = Read32(info);
    if (infoSize != kCoreHeaderSize && infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108
        && infoSize != kLargestInfoHeader)
        return false;
    if (file.Read(info + 4, infoSize - 4) != infoSize - 4)
        return false;

    uint32_t planes = 0;
    if (infoSize == kCoreHeaderSize) {
        header.width = Read16(info + 4);
        header.height = Read16(info + 6);
        planes = Read16(info + 8);
        header.bitCount = Read16(info + 10);
    } else {
        const int32_t height = static_cast<int32_t>(Read32(info + 8));
        header.width = Read32(info + 4);
        header.topDown = height < 0;
        header.height = height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
        planes = Read16(info + 12);
        header.bitCount = Read16(info + 14);
        header.compression = Read32(info + 16);
    }
    // The width is a signed field too; a top-down height of INT32_MIN has no positive value.
    if (header.width == 0 || header.width > INT32_MAX || header.height == 0 || header.height > INT32_MAX
        || planes != 1)
        return false;

    switch (header.compression) {
    case kRgb:
        return header.bitCount == 1 || header.bitCount == 4 || header.bitCount == 8 || header.bitCount == 16
            || header.bitCount == 24 || header.bitCount == 32;
    case kRle8:
        return header.bitCount == 8 && !header.topDown;
    case kRle4:
        return header.bitCount == 4 && !header.topDown;
    case kBitFields:
    case kAlphaBitFields:
        return header.bitCount == 16 || header.bitCount == 32;
    default:
        return false;
    }
}

// Follows the run-length commands until the end mark or the last row; false when the data ends
// first.
bool WalkRle(codecs::ByteSource& file, const BmpHeader& header)
{
    uint64_t row = 0;
    while (row < header.height) {
        const int count = ReadByte(file);
        const int code = ReadByte(file);
        if (count < 0 || code < 0)
            return false;
        if (count > 0)
            continue; // a run of one value: nothing more to read
        if (code == 0) {
            ++row; // end of line
        } else if (code == 1) {
            return true; // end of picture
        } else if (code == 2) {
            const int right = ReadByte(file);
            const int down = ReadByte(file);
            if (right < 0 || down < 0)
                return false;
            row += static_cast<uint64_t>(down);
        } else {
            // Literal pixels, padded to an even number of bytes.
            const long bytes = header.compression == kRle8 ? code : (code + 1) / 2;
            if (!file.Seek(file.Position() + bytes + bytes % 2))
                return false;
        }
    }
    return true;
}

}  // namespace

bool ProbeBmp(codecs::ByteSource& file, const codecs::Budget& budget, const DecodeCheckOptions&, std::uint32_t& width)
{
    BmpHeader header;
    // Nothing is decoded: the rows are only counted, or their run-length commands walked, so the
    // work follows the file's size and the pixels are the only bound to keep.
    if (!ReadHeader(file, header) || static_cast<uint64_t>(header.width) * header.height > budget.maxPixels)
        return false;
    const uint64_t fileSize = file.Size();
    if (header.pixelOffset >= fileSize)
        return false;

    if (header.compression == kRle8 || header.compression == kRle4) {
        if (!file.Seek(header.pixelOffset) || !WalkRle(file, header))
            return false;
    } else {
        const uint64_t stride = (static_cast<uint64_t>(header.width) * header.bitCount + 31) / 32 * 4;
        if (stride * header.height > fileSize - header.pixelOffset)
            return false;
    }
    width = header.width;
    return true;
}

}  // namespace imaging::detail
