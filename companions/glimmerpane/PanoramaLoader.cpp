/*
 * Runs JPEG decodes on one worker thread and hands the results back through queued calls. Load
 * leaves a numbered request in a one-place slot and raises the stop flag; Run takes the request,
 * lowers the flag and lets Decode produce the preview and, when that is smaller than the picture,
 * the detail. The mutex guards the slot and the quit flag, while the decoder itself also reads the
 * atomic stop flag. Request numbers are compared on the loader's own thread, so the late result of
 * a replaced request is dropped there.
 */
#include "companions/glimmerpane/PanoramaLoader.h"

#include "codecs/ByteSource.h"
#include "codecs/Jpeg.h"
#include "codecs/JpegHeader.h"
#include "codecs/Limits.h"
#include "codecs/PanoramaXmp.h"
#include "platform/FileStore.h"

#include <QMetaObject>

#include <cmath>

namespace glimmerpane {

namespace {

using codecs::DecodeStatus;

// Where a panorama's XMP is looked for: photo apps and our stitcher put it right after EXIF, each
// at most 64 KiB.
constexpr std::uint64_t kXmpSearchBytes = 256 * 1024;

// Decoded rows straight into an RGB32 image, the format the view paints fastest.
class ImageRows : public codecs::RowSink {
public:
    bool Start(std::uint32_t width, std::uint32_t height, codecs::PixelLayout) override
    {
        m_image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
        // A null image means no memory could be had for this size; false tells the decoder so
        // before any row arrives.
        return !m_image.isNull();
    }
    void Row(std::uint32_t y, std::uint32_t x, std::uint32_t count, const std::uint8_t* rgb) override
    {
        // `x` counts pixels, so it is added after the cast to QRgb; the source moves on three
        // bytes a pixel.
        auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(static_cast<int>(y))) + x;
        for (std::uint32_t i = 0; i < count; ++i, rgb += 3)
            line[i] = qRgb(rgb[0], rgb[1], rgb[2]);
    }
    QImage& Image() { return m_image; }

private:
    QImage m_image;
};

OpenResult ResultOf(DecodeStatus status)
{
    return status == DecodeStatus::kDecoded ? OpenResult::kOpened
        : status == DecodeStatus::kDamaged  ? OpenResult::kDamaged
                                            : OpenResult::kUnreadable;
}

QSize DetailSize(QSize full)
{
    const double pixels = static_cast<double>(full.width()) * full.height();
    if (pixels <= kMaxDetailPixels)
        return full;
    // Each side shrinks by the square root so that their product meets the limit: 20000 x 10000
    // gives a factor of about 0.707 and 14142 x 7071, just under 100 million. A very thin strip
    // still keeps one pixel.
    const double shrink = std::sqrt(kMaxDetailPixels / pixels);
    return QSize(std::max(1, static_cast<int>(full.width() * shrink)),
                 std::max(1, static_cast<int>(full.height() * shrink)));
}

// Whether the JPEG in `fd` says in its XMP that its `width` pixels go once round the circle.
bool SaysFullCircle(int fd, std::uint64_t bytes, std::uint32_t width)
{
    codecs::DescriptorSource source(fd, bytes);
    std::string start(static_cast<std::size_t>(std::min(bytes, kXmpSearchBytes)), '\0');
    start.resize(source.Read(start.data(), start.size()));
    return codecs::IsFullCircle(codecs::ReadPanoramaXmp(codecs::ScanJpegHeader(start).xmp), width);
}

}  // namespace

// m_worker is declared last, so the mutex, the flags and the slot exist before Run can touch them.
PanoramaLoader::PanoramaLoader(QObject* parent)
    : QObject(parent)
    , m_worker([this] { Run(); })
{
}

PanoramaLoader::~PanoramaLoader()
{
    {
        // Set under the lock, or the worker could check the flags just before the change and then
        // sleep through the wake-up.
        const std::lock_guard lock(m_mutex);
        m_quit = true;
        m_stop = true;
    }
    m_wake.notify_one();
    // The decoder polls the flag between rows: this waits a moment at most.
    m_worker.join();
}

std::uint64_t PanoramaLoader::Load(std::string path, QSize bound)
{
    {
        const std::lock_guard lock(m_mutex);
        // The request and the stop flag change under one lock: Run either still works on the older
        // request and is stopped, or takes this one and clears the flag with it. A request still
        // waiting is overwritten and never decoded.
        m_pending = Request { ++m_lastRequest, std::move(path), bound };
        m_stop = true;
    }
    m_wake.notify_one();
    return m_lastRequest;
}

void PanoramaLoader::Run()
{
    for (;;) {
        Request request;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || m_pending; });
            if (m_quit)
                return;
            request = std::move(*m_pending);
            m_pending.reset();
            m_stop = false;
        }
        Decode(request);
    }
}

void PanoramaLoader::Decode(const Request& request)
{
    std::uint64_t bytes = 0;
    // Only a regular file: a FIFO would block the read, a device never end.
    const platform::FileDescriptor fd = platform::OpenRegularFile(request.path, bytes);
    if (!fd.IsOpen()) {
        DeliverPreview(request.number, OpenResult::kUnreadable, {}, {}, false);
        return;
    }
    const codecs::Budget budget = codecs::BudgetFor(codecs::PhotoLimits(), bytes);
    const codecs::JpegOptions options { .warnings = codecs::WarningPolicy::kRefuseDamage, .stop = &m_stop };

    QSize full;
    QSize previewSize;
    bool fullCircle = false;
    {
        codecs::DescriptorSource source(fd.Get(), bytes);
        codecs::JpegDecoder decoder(source, budget, options);
        DecodeStatus status = decoder.ReadHeader();
        ImageRows preview;
        if (status == DecodeStatus::kDecoded) {
            full = QSize(static_cast<int>(decoder.Width()), static_cast<int>(decoder.Height()));
            fullCircle = SaysFullCircle(fd.Get(), bytes, decoder.Width());
            // 12000 x 3000 within 1920 x 1080 becomes 1920 x 480. boundedTo undoes any
            // enlargement, so an 800 x 200 picture stays as it is and needs no detail decode;
            // expandedTo keeps a thin strip from rounding to zero height.
            previewSize = full.scaled(request.bound, Qt::KeepAspectRatio).boundedTo(full).expandedTo(QSize(1, 1));
            status = decoder.DecodeScaled(static_cast<std::uint32_t>(previewSize.width()),
                                          static_cast<std::uint32_t>(previewSize.height()), preview);
        }
        // Only a newer request or the destructor raises the flag, so nobody waits for this result.
        if (status == DecodeStatus::kStopped)
            return;
        if (status != DecodeStatus::kDecoded) {
            DeliverPreview(request.number, ResultOf(status), {}, {}, false);
            return;
        }
        DeliverPreview(request.number, OpenResult::kOpened, full, std::move(preview.Image()), fullCircle);
    }
    if (previewSize == full)
        return;

    const QSize detailSize = DetailSize(full);
    codecs::DescriptorSource source(fd.Get(), bytes);
    codecs::JpegDecoder decoder(source, budget, options);
    ImageRows detail;
    // A failure here sends no signal: the preview already delivered stands.
    if (decoder.ReadHeader() == DecodeStatus::kDecoded
        && decoder.DecodeScaled(static_cast<std::uint32_t>(detailSize.width()),
                                static_cast<std::uint32_t>(detailSize.height()), detail)
            == DecodeStatus::kDecoded)
        DeliverDetail(request.number, std::move(detail.Image()));
}

// Posted to the loader's thread, where a result for a request that was replaced meanwhile is
// dropped; a post still queued when the loader is destroyed goes with it.
void PanoramaLoader::DeliverPreview(std::uint64_t number, OpenResult result, QSize fullSize, QImage preview,
                                    bool fullCircle)
{
    QMetaObject::invokeMethod(
        this,
        [this, number, result, fullSize, preview = std::move(preview), fullCircle] {
            // Read without the lock because Load changes the number on this same thread. If
            // request 2 was made while the result of request 1 was queued, 1 no longer matches.
            if (number == m_lastRequest)
                emit previewReady(number, result, fullSize, preview, fullCircle);
        },
        Qt::QueuedConnection);
}

void PanoramaLoader::DeliverDetail(std::uint64_t number, QImage detail)
{
    QMetaObject::invokeMethod(
        this,
        [this, number, detail = std::move(detail)] {
            if (number == m_lastRequest)
                emit detailReady(number, detail);
        },
        Qt::QueuedConnection);
}

}  // namespace glimmerpane
