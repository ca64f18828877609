/*
 * Decodes a JPEG file into an OpenCV matrix. MatRows is the decoder's target: Start sizes the
 * matrix, so it has to come before Row copies pixels in.
 */
#include "stitching/PhotoDecode.h"

#include "codecs/ByteSource.h"
#include "codecs/Jpeg.h"
#include "platform/FileStore.h"

#include <cstring>

namespace stitching {
namespace {

class MatRows : public codecs::RowSink {
public:
    bool Start(std::uint32_t width, std::uint32_t height, codecs::PixelLayout layout) override
    {
        // Row copies three bytes a pixel, so another layout is refused.
        if (layout != codecs::PixelLayout::kRgb)
            return false;
        picture.create(static_cast<int>(height), static_cast<int>(width), CV_8UC3);
        return true;
    }

    void Row(std::uint32_t y, std::uint32_t x, std::uint32_t count, const std::uint8_t* pixels) override
    {
        // A run from x = 10 starts at byte 30 of its row.
        std::memcpy(picture.ptr<std::uint8_t>(static_cast<int>(y)) + 3 * x, pixels, 3 * std::size_t{count});
    }

    cv::Mat picture;
};

}  // namespace

cv::Mat DecodePhoto(const std::string& path, unsigned denominator, const std::atomic<bool>* stop)
{
    std::uint64_t size = 0;
    const platform::FileDescriptor fd = platform::OpenRegularFile(path, size);
    if (!fd.IsOpen())
        return {};
    codecs::DescriptorSource file(fd.Get(), size);
    codecs::ImageLimits limits;
    // 512 << 20 bytes is 512 MiB.
    limits.maxMemory = std::uint64_t{512} << 20;
    codecs::JpegDecoder decoder(file, codecs::BudgetFor(limits, size),
                                {.warnings = codecs::WarningPolicy::kIgnore, .fullQuality = denominator == 1, .stop = stop});
    MatRows rows;
    // The header is read first; if Decode then fails, rows already copied are dropped with the
    // matrix.
    if (decoder.ReadHeader() != codecs::DecodeStatus::kDecoded
        || decoder.Decode(denominator, rows) != codecs::DecodeStatus::kDecoded)
        return {};
    return rows.picture;
}

}  // namespace stitching
