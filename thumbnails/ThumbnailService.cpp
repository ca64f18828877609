// Stand-in until the thumbnail service lands: it answers every request with a null image, as for
// a file that gives no thumbnail, one path per turn of the event loop.
#include "ThumbnailService.h"

#include <QTimer>

#include <utility>

namespace thumbnails {

ThumbnailService::ThumbnailService(ThumbnailOptions options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

ThumbnailService::~ThumbnailService() = default;

void ThumbnailService::Request(const QList<QByteArray>& paths)
{
    m_queue.clear();
    for (const QByteArray& path : paths) {
        if (!m_delivered.contains(path) && !m_queue.contains(path))
            m_queue.append(path);
    }
    const quint64 generation = m_generation;
    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_generation || m_queue.isEmpty())
            return;
        const QByteArray path = m_queue.takeFirst();
        m_delivered.append(path);
        emit thumbnailReady(path, QImage());
        if (!m_queue.isEmpty())
            Request(QList<QByteArray>(m_queue));
    });
}

void ThumbnailService::CancelAll()
{
    ++m_generation;
    m_queue.clear();
    m_delivered.clear();
}

}  // namespace thumbnails
