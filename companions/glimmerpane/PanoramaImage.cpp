#include "companions/glimmerpane/PanoramaImage.h"

#include <QImageReader>
#include <QMetaObject>
#include <QThread>

#include <cmath>

namespace glimmerpane {
namespace {

QImage Decode(const QString& path, QSize size)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    reader.setScaledSize(size);
    // Room for the largest detail picture; Qt's default of 256 MB would refuse it.
    reader.setAllocationLimit(static_cast<int>(kMaxDetailPixels * 4 / (1 << 20)) + 16);
    return reader.read();
}

}  // namespace

PanoramaImage::PanoramaImage(QObject* parent)
    : QObject(parent)
{
}

PanoramaImage::~PanoramaImage()
{
    if (m_pThread) {
        m_pThread->wait();
        delete m_pThread;
    }
}

bool PanoramaImage::Open(const QString& path, QSize bound)
{
    // Qt refuses images beyond its allocation limit (256 MB by default) before decoding them.
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || bound.isEmpty())
        return false;
    m_fullSize = size;
    const QSize previewSize = size.scaled(bound, Qt::KeepAspectRatio).boundedTo(size);
    m_preview = Decode(path, previewSize);
    if (m_preview.isNull())
        return false;
    if (previewSize == size) {
        m_detail = m_preview;
        return true;
    }

    QSize detailSize = size;
    const double pixels = static_cast<double>(size.width()) * size.height();
    if (pixels > kMaxDetailPixels) {
        const double shrink = std::sqrt(kMaxDetailPixels / pixels);
        detailSize = QSize(std::max(1, static_cast<int>(size.width() * shrink)),
                           std::max(1, static_cast<int>(size.height() * shrink)));
    }
    m_pThread = QThread::create([this, path, detailSize] {
        QImage detail = Decode(path, detailSize);
        // Delivered on the owner's thread; the destructor waits for this thread, so `this` lives.
        QMetaObject::invokeMethod(
            this,
            [this, detail = std::move(detail)]() mutable {
                if (detail.isNull())
                    return;
                m_detail = std::move(detail);
                emit detailReady();
            },
            Qt::QueuedConnection);
    });
    m_pThread->start(QThread::LowPriority);
    return true;
}

}  // namespace glimmerpane
