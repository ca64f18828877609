#include "thumbnails/Decoders.h"

#include <algorithm>

namespace thumbnails::detail {

QSize FitSize(std::uint64_t width, std::uint64_t height, int size)
{
    const std::uint64_t edge = static_cast<std::uint64_t>(std::clamp(size, 1, kMaxThumbnailSize));
    if (width == 0 || height == 0)
        return {};
    if (width <= edge && height <= edge)
        return QSize(static_cast<int>(width), static_cast<int>(height));
    // Rounded to the nearest pixel, so a 4000 x 3000 photo gives 128 x 96.
    if (width >= height)
        return QSize(static_cast<int>(edge),
                     static_cast<int>(std::max<std::uint64_t>(1, (height * edge + width / 2) / width)));
    return QSize(static_cast<int>(std::max<std::uint64_t>(1, (width * edge + height / 2) / height)),
                 static_cast<int>(edge));
}

Downsampler::Downsampler(std::uint32_t sourceWidth, std::uint32_t sourceHeight, QSize target)
    : m_nSourceWidth(sourceWidth)
    , m_nSourceHeight(sourceHeight)
    , m_target(target)
    , m_columnOf(sourceWidth)
    , m_sums(static_cast<std::size_t>(target.width()) * static_cast<std::size_t>(target.height()))
{
    for (std::uint32_t x = 0; x < sourceWidth; ++x)
        m_columnOf[x]
            = static_cast<std::uint32_t>(std::uint64_t(x) * std::uint64_t(target.width()) / sourceWidth);
}

void Downsampler::AddRow(std::uint32_t y, std::uint32_t x, std::uint32_t count, const std::uint8_t* pixels,
                         Layout layout)
{
    if (y >= m_nSourceHeight || x >= m_nSourceWidth)
        return;
    count = std::min(count, m_nSourceWidth - x);
    const std::uint64_t targetRow = std::uint64_t(y) * std::uint64_t(m_target.height()) / m_nSourceHeight;
    Sum* row = m_sums.data() + targetRow * static_cast<std::uint64_t>(m_target.width());
    const std::uint32_t* columnOf = m_columnOf.data() + x;
    switch (layout) {
    case Layout::Rgb:
        for (std::uint32_t i = 0; i < count; ++i, pixels += 3) {
            Sum& sum = row[columnOf[i]];
            sum.red += pixels[0];
            sum.green += pixels[1];
            sum.blue += pixels[2];
            sum.alpha += 255;
            ++sum.count;
        }
        break;
    case Layout::Rgba:
        // Averaged premultiplied, so a transparent pixel's colour does not bleed into its neighbours.
        for (std::uint32_t i = 0; i < count; ++i, pixels += 4) {
            Sum& sum = row[columnOf[i]];
            const std::uint32_t alpha = pixels[3];
            sum.red += (pixels[0] * alpha + 127) / 255;
            sum.green += (pixels[1] * alpha + 127) / 255;
            sum.blue += (pixels[2] * alpha + 127) / 255;
            sum.alpha += alpha;
            ++sum.count;
        }
        break;
    case Layout::RgbaPremultiplied:
        for (std::uint32_t i = 0; i < count; ++i, pixels += 4) {
            Sum& sum = row[columnOf[i]];
            sum.red += pixels[0];
            sum.green += pixels[1];
            sum.blue += pixels[2];
            sum.alpha += pixels[3];
            ++sum.count;
        }
        break;
    }
}

QImage Downsampler::Result() const
{
    const bool opaque = std::all_of(m_sums.begin(), m_sums.end(),
                                    [](const Sum& sum) { return sum.alpha == 255u * sum.count; });
    QImage image(m_target, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    for (int y = 0; y < m_target.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const Sum* sums
            = m_sums.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_target.width());
        for (int x = 0; x < m_target.width(); ++x) {
            const Sum& sum = sums[x];
            const std::uint64_t count = std::max<std::uint32_t>(sum.count, 1);
            const auto average = [count](std::uint64_t total) { return int((total + count / 2) / count); };
            // Premultiplied colour never exceeds alpha in the sums, nor, rounded the same way, here.
            const int alpha = opaque ? 255 : average(sum.alpha);
            line[x] = qRgba(std::min(average(sum.red), alpha), std::min(average(sum.green), alpha),
                            std::min(average(sum.blue), alpha), alpha);
        }
    }
    return image;
}

}  // namespace thumbnails::detail
