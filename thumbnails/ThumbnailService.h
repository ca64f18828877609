#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

namespace thumbnails {

struct ThumbnailOptions {
    QString cacheRoot;  // empty: $XDG_CACHE_HOME/thumbnails, else $HOME/.cache/thumbnails
    int threads = 0;  // 0: QThread::idealThreadCount()
    int size = 128;  // longest edge in pixels (the standard's "normal" flavour)
};

// Finds or makes thumbnails of local files off the GUI thread, sharing the freedesktop.org
// thumbnail cache.
class ThumbnailService : public QObject {
    Q_OBJECT

public:
    explicit ThumbnailService(ThumbnailOptions options = {}, QObject* parent = nullptr);
    ~ThumbnailService() override;  // cancels; waits only for work already running (bounded)

    // Replaces the queue with `paths` (absolute native paths, the file system's bytes), first =
    // most urgent. Work already running for a listed path goes on; everything else queued is
    // dropped. A path already delivered since the last CancelAll is not redone.
    void Request(const QList<QByteArray>& paths);
    // Drops all queued work; results of work still running are never delivered.
    void CancelAll();

signals:
    // On the service's (GUI) thread, once per requested path: a thumbnail whose longest edge is
    // at most `size`, or a null QImage when the file gives none.
    void thumbnailReady(const QByteArray& path, const QImage& image);

private:
    ThumbnailOptions m_options;
    QList<QByteArray> m_queue;
    QList<QByteArray> m_delivered;
    quint64 m_generation = 0;
};

}  // namespace thumbnails
