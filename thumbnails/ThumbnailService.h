#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace thumbnails {

struct ThumbnailOptions {
    QString cacheRoot;  // empty: $XDG_CACHE_HOME/thumbnails, else $HOME/.cache/thumbnails
    int threads = 0;  // 0: QThread::idealThreadCount()
    int size = 128;  // longest edge in pixels (the standard's "normal" flavour)
};

class WorkQueue;

// Finds or makes thumbnails of local files off the GUI thread, sharing the freedesktop.org
// thumbnail cache.
class ThumbnailService : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailService(ThumbnailOptions options = {}, QObject* parent = nullptr);
    ~ThumbnailService() override;  // cancels; waits only for work already running (bounded)
    // Replaces the queue with `paths` (absolute native paths, the file system's bytes),
    // first = most urgent. Work already running for a listed path goes on; everything else
    // queued is dropped. A path already delivered since the last CancelAll is not redone.
    void Request(const QList<QByteArray>& paths);
    // Lets the next Request make `path` again although it was delivered since the last CancelAll
    // (the caller let its thumbnail go); everything else asked for stays as it is.
    void Forget(const QByteArray& path);
    // Drops all queued work; results of work still running are never delivered. Called when
    // the folder changes or the picker closes.
    void CancelAll();
signals:
    // On the service's (GUI) thread, once per requested path: a thumbnail whose longest edge
    // is at most `size`, or a null QImage when the file gives none (not a picture, corrupt,
    // truncated, too large): the view then keeps the file icon.
    void thumbnailReady(const QByteArray& path, const QImage& image);

private:
    void Deliver(quint64 generation, const QByteArray& path, const QImage& image);

    std::unique_ptr<WorkQueue> m_pWorkers;
};

}  // namespace thumbnails
