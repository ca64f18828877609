/*
 * Opens a panorama in three steps: measure it, decode a preview on the caller's thread, then
 * decode a larger picture on a thread of its own. JPEG files go through the project's decoder and
 * other formats through Qt, and both report in the same Decoded record. The detail is handed back
 * through the object's event loop, so m_detail changes on the object's thread. One stop flag and
 * one thread serve the detail, and a new one starts after the old has been joined.
 */
#include "companions/glimmerpane/PanoramaImage.h"

#include "codecs/Jpeg.h"
#include "platform/FileStore.h"

#include <QFile>
#include <QImageReader>
#include <QMetaObject>

#include <atomic>
#include <cmath>
#include <thread>

namespace glimmerpane {

namespace {

using codecs::DecodeStatus;

// Decoded rows straight into an RGB32 image, the format the view paints fastest.
class ImageRows : public codecs::RowSink {
public:
    // Row steps 3 bytes a pixel, so this sink suits a decoder that delivers kRgb. QImage is null
    // when its memory cannot be had, and false then ends the decode as unreadable.
    bool Start(std::uint32_t width, std::uint32_t height, codecs::PixelLayout) override
    {
        m_image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
        return !m_image.isNull();
    }
    void Row(std::uint32_t y, std::uint32_t x, std::uint32_t count, const std::uint8_t* rgb) override
    {
        // The cast comes before `x` is added, so the offset counts pixels, not bytes.
        auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(static_cast<int>(y))) + x;
        for (std::uint32_t i = 0; i < count; ++i, rgb += 3)
            line[i] = qRgb(rgb[0], rgb[1], rgb[2]);
    }
    QImage& Image() { return m_image; }

private:
    QImage m_image;
};

// Starts out as unreadable, so an early return counts as a failure. When a file is only measured,
// the status is kDecoded and the image stays null.
struct Decoded {
    DecodeStatus status = DecodeStatus::kUnreadable;
    QSize fullSize;
    QImage image;
};

// Goes by the two bytes that open a JPEG stream, not by the file's extension. A file that cannot
// be read counts as another format, and Qt's reader then reports the failure.
bool IsJpeg(const QString& path)
{
    QFile file(path);
    char magic[2] = {};
    return file.open(QIODevice::ReadOnly) && file.read(magic, 2) == 2 && magic[0] == '\xFF' && magic[1] == '\xD8';
}

// A JPEG decoded at `size`, or only measured when `size` is empty: DCT scaling to the smallest
// reduction at least as big, then a smooth scale.
Decoded DecodeJpeg(const QString& path, QSize size, const std::atomic<bool>* stop)
{
    Decoded decoded;
    std::uint64_t bytes = 0;
    // Declared ahead of the source and the decoder, so it is destroyed after them and the
    // descriptor stays open while they exist.
    const platform::FileDescriptor fd = platform::OpenRegularFile(QFile::encodeName(path).toStdString(), bytes);
    if (!fd.IsOpen())
        return decoded;
    codecs::DescriptorSource source(fd.Get(), bytes);
    codecs::JpegDecoder decoder(source, codecs::BudgetFor({}, bytes),
        { .warnings = codecs::WarningPolicy::kRefuseDamage, .stop = stop });
    decoded.status = decoder.ReadHeader();
    if (decoded.status != DecodeStatus::kDecoded)
        return decoded;
    decoded.fullSize = QSize(static_cast<int>(decoder.Width()), static_cast<int>(decoder.Height()));
    if (size.isEmpty())
        return decoded;
    // For a picture of 8000 by 4000 wanted at 1500 by 750, an eighth gives 1000 by 500, too small,
    // and a quarter gives 2000 by 1000, so the loop stops at 4. When no reduction is big enough it
    // ends at 1, the full size.
    unsigned denominator = 8;
    for (; denominator > 1; denominator /= 2) {
        const auto [width, height] = decoder.ScaledSize(denominator);
        if (width >= static_cast<std::uint32_t>(size.width()) && height >= static_cast<std::uint32_t>(size.height()))
            break;
    }
    ImageRows rows;
    decoded.status = decoder.Decode(denominator, rows);
    if (decoded.status != DecodeStatus::kDecoded)
        return decoded;
    // Proportions are ignored because `size` already has them up to rounding, and the result must
    // match it exactly.
    decoded.image = rows.Image().size() == size
        ? std::move(rows.Image())
        : rows.Image().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return decoded;
}

// Other formats through Qt's readers, measured when `size` is empty.
Decoded DecodeOther(const QString& path, QSize size)
{
    Decoded decoded;
    QImageReader reader(path);
    // reader.size() is the stored size, before any rotation, so the pixels are left unrotated to
    // agree with it.
    reader.setAutoTransform(false);
    decoded.fullSize = reader.size();
    // A format whose size Qt cannot tell without decoding is refused here.
    if (!decoded.fullSize.isValid() || decoded.fullSize.isEmpty())
        return decoded;
    decoded.status = DecodeStatus::kDecoded;
    if (size.isEmpty())
        return decoded;
    reader.setScaledSize(size);
    // Room for the largest detail picture; Qt's default of 256 MB would refuse it.
    reader.setAllocationLimit(static_cast<int>(kMaxDetailPixels * 4 / (1 << 20)) + 16);
    decoded.image = reader.read();
    if (decoded.image.isNull())
        decoded.status = DecodeStatus::kUnreadable;
    return decoded;
}

Decoded Decode(const QString& path, QSize size, const std::atomic<bool>* stop = nullptr)
{
    return IsJpeg(path) ? DecodeJpeg(path, size, stop) : DecodeOther(path, size);
}

PanoramaImage::OpenResult ResultOf(DecodeStatus status)
{
    switch (status) {
    case DecodeStatus::kDecoded: return PanoramaImage::OpenResult::kOpened;
    case DecodeStatus::kDamaged: return PanoramaImage::OpenResult::kDamaged;
    case DecodeStatus::kUnreadable:
    case DecodeStatus::kStopped: break;
    }
    return PanoramaImage::OpenResult::kUnreadable;
}

}  // namespace

PanoramaImage::PanoramaImage(QObject* parent)
    : QObject(parent)
{
}

PanoramaImage::~PanoramaImage()
{
    // The decode polls the flag between rows, so this waits a moment at most.
    m_stopDetail = true;
    // A std::thread destroyed while still joinable ends the program.
    if (m_detailThread.joinable())
        m_detailThread.join();
}

PanoramaImage::OpenResult PanoramaImage::Open(const QString& path, QSize bound)
{
    const Decoded measured = Decode(path, {});
    // A kDecoded status gets here only with an empty bound, which is reported as unreadable.
    if (measured.status != DecodeStatus::kDecoded || bound.isEmpty())
        return ResultOf(measured.status == DecodeStatus::kDecoded ? DecodeStatus::kUnreadable : measured.status);
    const QSize size = measured.fullSize;
    m_fullSize = size;
    // An 8000 by 2000 picture in a bound of 1920 by 1080 becomes 1920 by 480. One of 800 by 200
    // would grow to the same size, and boundedTo keeps it as it is.
    const QSize previewSize = size.scaled(bound, Qt::KeepAspectRatio).boundedTo(size);
    Decoded preview = Decode(path, previewSize);
    if (preview.status != DecodeStatus::kDecoded)
        return ResultOf(preview.status);
    m_preview = std::move(preview.image);
    if (previewSize == size) {
        // The preview has every pixel already, so no thread starts and detailReady is not emitted.
        m_detail = m_preview;
        return OpenResult::kOpened;
    }

    QSize detailSize = size;
    // Multiplied as doubles, since the product of two large sides can overflow an int.
    const double pixels = static_cast<double>(size.width()) * size.height();
    if (pixels > kMaxDetailPixels) {
        // The root spreads the cut over both sides: four times the allowed pixels gives 0.5 for
        // each.
        const double shrink = std::sqrt(kMaxDetailPixels / pixels);
        detailSize = QSize(std::max(1, static_cast<int>(size.width() * shrink)),
                           std::max(1, static_cast<int>(size.height() * shrink)));
    }
    StartDetail(path, detailSize);
    return OpenResult::kOpened;
}

void PanoramaImage::StartDetail(const QString& path, QSize size)
{
    m_stopDetail = true;
    if (m_detailThread.joinable())
        m_detailThread.join();
    // Lowered after the join; any earlier, the old thread could miss the stop and run to its end.
    m_stopDetail = false;
    // The result is posted to this object; a post still queued when it is destroyed goes with it.
    m_detailThread = std::thread([this, path, size] {
        Decoded detail = Decode(path, size, &m_stopDetail);
        // A failed or stopped detail is dropped without a signal, and the preview stays in use.
        if (detail.image.isNull())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, image = std::move(detail.image)]() mutable {
                m_detail = std::move(image);
                emit detailReady();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace glimmerpane
