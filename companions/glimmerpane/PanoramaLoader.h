#pragma once

#include <QImage>
#include <QObject>
#include <QSize>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace glimmerpane {

// The most pixels decoded for full detail; a larger panorama is decoded scaled down to this.
inline constexpr qint64 kMaxDetailPixels = 100'000'000;

// The sentence for a panorama that is there but truncated or garbled.
inline constexpr const char* kDamagedPanorama = "The panorama is damaged: stitch the photos again";

enum class OpenResult {
    kOpened,
    kUnreadable,  // missing, no regular file, not a JPEG, or beyond the limits
    kDamaged,  // a JPEG with truncated or garbled data
};

// Decodes the panoramas the viewer shows on a thread of its own, one decode at a time: first a
// preview scaled to the screen (JPEG's own scaled decoding makes it fast for any size), then the
// full picture for the moment the person zooms in. Only a JPEG in a regular file is decoded, within
// the limits of a photo (codecs::PhotoLimits), so a FIFO, another format or a hostile file is
// refused at once; its XMP tells whether it goes once round the circle. Asking for another
// panorama stops the decode under way; destroying the loader stops it too and waits for it, a
// moment at most. Results come back on the loader's thread.
class PanoramaLoader : public QObject {
    Q_OBJECT

public:
    explicit PanoramaLoader(QObject* parent = nullptr);
    ~PanoramaLoader() override;

    // Starts on the panorama at `path` (file system bytes), its preview no larger than `bound`, and
    // drops what was asked before. Returns the request's number, which the signals carry.
    std::uint64_t Load(std::string path, QSize bound);

signals:
    // `preview` and `fullSize` only with kOpened; `fullCircle` when the panorama's XMP says it goes
    // once round the circle (codecs::IsFullCircle).
    void previewReady(quint64 request, glimmerpane::OpenResult result, QSize fullSize, QImage preview,
                      bool fullCircle);
    // Only when the preview was smaller than the picture.
    void detailReady(quint64 request, QImage detail);

private:
    struct Request {
        std::uint64_t number = 0;
        std::string path;
        QSize bound;
    };

    void Run();
    void Decode(const Request& request);
    void DeliverPreview(std::uint64_t number, OpenResult result, QSize fullSize, QImage preview, bool fullCircle);
    void DeliverDetail(std::uint64_t number, QImage detail);

    std::uint64_t m_lastRequest = 0;  // read and written on the thread the loader lives in
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Request> m_pending;
    bool m_quit = false;
    std::atomic<bool> m_stop = false;
    std::thread m_worker;
};

}  // namespace glimmerpane
