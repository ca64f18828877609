#include "ThumbnailService.h"

#include "Decoders.h"
#include "ThumbnailCache.h"
#include "ThumbnailReader.h"

#include <QFile>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace thumbnails {

namespace {

// The picture at `path` read as a thumbnail of at most `size`; null when it is no regular file or
// gives none.
QImage ReadFile(const QByteArray& path, int size)
{
    // O_NONBLOCK: a FIFO named like a photo must not stall a worker; it is then refused as no file.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return {};
    struct stat status {};
    QFile file;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(descriptor, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(descriptor);
        return {};
    }
    return ReadThumbnail(file, size);
}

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
    const QImage image = ReadFile(path, ThumbnailCache::FlavourSize(size));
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

// The queue and the threads that work it. Everything below the mutex is shared with the workers.
class ThumbnailService::Workers {
public:
    Workers(ThumbnailService* owner, const ThumbnailOptions& options)
        : m_pOwner(owner)
        , m_cache(options.cacheRoot)
        , m_nSize(std::clamp(options.size, 1, detail::kMaxThumbnailSize))
    {
        const int count = options.threads > 0 ? options.threads : std::max(1, QThread::idealThreadCount());
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] { Work(); });
    }

    ~Workers()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bStopping = true;
            m_queue.clear();
            ++m_nGeneration;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads)
            thread.join();
    }

    void Request(const QList<QByteArray>& paths)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.clear();
            QSet<QByteArray> listed;
            for (const QByteArray& path : paths) {
                if (m_done.contains(path) || listed.contains(path) || IsRunning(path))
                    continue;
                listed.insert(path);
                m_queue.push_back(path);
            }
        }
        m_wake.notify_all();
    }

    void CancelAll()
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        m_done.clear();
        ++m_nGeneration;
    }

    bool IsCurrent(quint64 generation)
    {
        std::lock_guard lock(m_mutex);
        return generation == m_nGeneration;
    }

private:
    struct Running {
        QByteArray path;
        quint64 generation;
    };

    // Under m_mutex.
    bool IsRunning(const QByteArray& path) const
    {
        return std::any_of(m_running.begin(), m_running.end(), [&](const Running& running) {
            return running.generation == m_nGeneration && running.path == path;
        });
    }

    void Work()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_bStopping || !m_queue.empty(); });
            if (m_bStopping)
                return;
            const QByteArray path = m_queue.front();
            m_queue.pop_front();
            const quint64 generation = m_nGeneration;
            m_running.push_back({path, generation});
            lock.unlock();

            const QImage image = Produce(m_cache, path, m_nSize);

            lock.lock();
            m_running.erase(std::find_if(m_running.begin(), m_running.end(), [&](const Running& running) {
                return running.generation == generation && running.path == path;
            }));
            if (generation != m_nGeneration)
                continue;
            m_done.insert(path);
            // Queued to the owner's thread; dropped with the owner if it is gone by then (the owner
            // joins this thread before it goes, so nothing is posted after).
            ThumbnailService* owner = m_pOwner;
            QMetaObject::invokeMethod(
                owner, [owner, generation, path, image] { owner->Deliver(generation, path, image); },
                Qt::QueuedConnection);
        }
    }

    ThumbnailService* const m_pOwner;
    const ThumbnailCache m_cache;
    const int m_nSize;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QByteArray> m_queue;
    std::vector<Running> m_running;
    QSet<QByteArray> m_done;  // posted or delivered since the last CancelAll
    quint64 m_nGeneration = 0;
    bool m_bStopping = false;
    std::vector<std::thread> m_threads;
};

ThumbnailService::ThumbnailService(ThumbnailOptions options, QObject* parent)
    : QObject(parent)
    , m_pWorkers(std::make_unique<Workers>(this, options))
{
}

ThumbnailService::~ThumbnailService()
{
    m_pWorkers.reset();
}

void ThumbnailService::Request(const QList<QByteArray>& paths)
{
    m_pWorkers->Request(paths);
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
