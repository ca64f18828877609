#pragma once

#include "codecs/ByteSource.h"
#include "codecs/RowSink.h"

#include <QIODevice>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace thumbnails::detail {

// The largest thumbnail edge a reader makes; it bounds the downsampler's own memory.
constexpr int kMaxThumbnailSize = 1024;

// The size a `width` x `height` picture takes with its longest edge at most `size`, keeping its
// shape; at least 1 x 1, never larger than the picture.
QSize FitSize(std::uint64_t width, std::uint64_t height, int size);

// Averages every source pixel into the thumbnail pixel it falls in (a box filter), so a picture is
// reduced a band of rows at a time and never held whole.
class Downsampler : public codecs::RowSink {
public:
    // Reduces whatever the decoder starts to `target`.
    explicit Downsampler(QSize target);

    bool Start(std::uint32_t width, std::uint32_t height, codecs::PixelLayout layout) override;
    // Adds `count` pixels of source row `y` starting at column `x`; pixels beyond the source are
    // ignored.
    void Row(std::uint32_t y, std::uint32_t x, std::uint32_t count, const std::uint8_t* pixels) override;
    // RGB32 when every pixel is opaque, else ARGB32_Premultiplied; null before Start.
    QImage Result() const;

private:
    struct Sum {
        std::uint64_t red = 0, green = 0, blue = 0, alpha = 0;
        std::uint32_t count = 0;
    };
    std::uint32_t m_nSourceWidth = 0;
    std::uint32_t m_nSourceHeight = 0;
    QSize m_target;
    codecs::PixelLayout m_layout = codecs::PixelLayout::kRgb;
    std::vector<std::uint32_t> m_columnOf;
    std::vector<Sum> m_sums;
};

// A device as the codecs read it: its position, seeks and size are the device's own.
class DeviceSource : public codecs::ByteSource {
public:
    explicit DeviceSource(QIODevice& device)
        : m_device(device)
        , m_nStart(device.pos())
    {
    }
    std::size_t Read(void* buffer, std::size_t size) override;
    bool Seek(std::uint64_t offset) override;
    std::uint64_t Position() const override;
    std::uint64_t Size() const override;

private:
    QIODevice& m_device;
    qint64 m_nStart;
};

}  // namespace thumbnails::detail
