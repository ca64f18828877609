#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <thread>

namespace glimmerpane {

// The most pixels decoded for full detail; a larger panorama is decoded scaled down to this.
inline constexpr qint64 kMaxDetailPixels = 100'000'000;

// The sentence for a panorama that is there but truncated or garbled.
inline constexpr const char* kDamagedPanorama = "The panorama is damaged: stitch the photos again";

// A panorama file shown at two resolutions: a preview decoded scaled to the screen at once (JPEG's
// own scaled decoding makes it fast for any size), and the full picture decoded on a thread of its
// own for the moment the person zooms in. A JPEG is decoded within the same limits as a
// thumbnail (scans, memory, work), so a small hostile file is refused at once. Needs a
// QGuiApplication.
class PanoramaImage : public QObject {
    Q_OBJECT

public:
    enum class OpenResult {
        kOpened,
        kUnreadable,  // missing, not a picture, or beyond the limits
        kDamaged,  // a JPEG with truncated or garbled data
    };

    explicit PanoramaImage(QObject* parent = nullptr);
    // Stops a detail decode still running and waits for it: a moment at most.
    ~PanoramaImage() override;

    // Opens `path` and decodes the preview, no larger than `bound`. Starts the detail decode when
    // the preview is smaller than the picture.
    OpenResult Open(const QString& path, QSize bound);

    QSize FullSize() const { return m_fullSize; }
    const QImage& Preview() const { return m_preview; }
    // Empty until detailReady.
    const QImage& Detail() const { return m_detail; }

signals:
    void detailReady();

private:
    void StartDetail(const QString& path, QSize size);

    QSize m_fullSize;
    QImage m_preview;
    QImage m_detail;
    std::atomic<bool> m_stopDetail = false;
    std::thread m_detailThread;
};

}  // namespace glimmerpane
