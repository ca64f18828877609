#include "thumbnails/ThumbnailService.h"

#include "thumbnails/Downsampler.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailReader.h"
#include "thumbnails/WorkQueue.h"

#include <QThread>

#include <algorithm>

namespace thumbnails {

namespace {

// Finds `path`'s thumbnail in the cache, or makes it and records it (or its failure) there.
QImage Produce(const ThumbnailCache& cache, const QByteArray& path, int size)
{
    SourceFile source;
    if (!ThumbnailCache::Describe(path, source))
        return {};
    // The cache's own files are not thumbnailed into it, as the standard says.
    const bool cached = !cache.Holds(path);
    if (cached) {
        if (QImage hit = cache.Find(source, size); !hit.isNull())
            return hit;
        if (cache.HasFailure(source))
            return {};
    }
    const QImage image = ReadThumbnailOfFile(path.toStdString(), ThumbnailCache::FlavourSize(size));
    if (cached) {
        if (image.isNull())
            cache.StoreFailure(source);
        else
            cache.Store(source, image);
    }
    if (image.isNull() || (image.width() <= size && image.height() <= size))
        return image;
    return image.scaled(detail::FitSize(image.width(), image.height(), size), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

}  // namespace

ThumbnailService::ThumbnailService(ThumbnailOptions options, QObject* parent)
    : QObject(parent)
{
    const ThumbnailCache cache(options.cacheRoot);
    const int size = std::clamp(options.size, 1, detail::kMaxThumbnailSize);
    const int threads = options.threads > 0 ? options.threads : QThread::idealThreadCount();
    // The queued call is dropped with this object if it is gone by then; the queue's destructor,
    // run by ours, waits for the running jobs, so none posts to a destroyed object.
    m_pWorkers = std::make_unique<WorkQueue>(
        threads, [cache, size](const QByteArray& path) { return Produce(cache, path, size); },
        [this](quint64 generation, const QByteArray& path, const QImage& image) {
            QMetaObject::invokeMethod(
                this, [this, generation, path, image] { Deliver(generation, path, image); },
                Qt::QueuedConnection);
        });
}

ThumbnailService::~ThumbnailService()
{
    m_pWorkers.reset();
}

void ThumbnailService::Request(const QList<QByteArray>& paths)
{
    m_pWorkers->Request(paths);
}

void ThumbnailService::Forget(const QByteArray& path)
{
    m_pWorkers->Forget(path);
}

void ThumbnailService::CancelAll()
{
    m_pWorkers->CancelAll();
}

void ThumbnailService::Deliver(quint64 generation, const QByteArray& path, const QImage& image)
{
    if (m_pWorkers->IsCurrent(generation))
        emit thumbnailReady(path, image);
}

}  // namespace thumbnails
