#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

class QThread;

namespace glimmerpane {

// The most pixels decoded for full detail; a larger panorama is decoded scaled down to this.
inline constexpr qint64 kMaxDetailPixels = 100'000'000;

// A panorama file shown at two resolutions: a preview decoded scaled to the screen at once (JPEG's
// own scaled decoding makes it fast for any size), and the full picture decoded on a thread of its
// own for the moment the person zooms in. Needs a QGuiApplication.
class PanoramaImage : public QObject {
    Q_OBJECT

public:
    explicit PanoramaImage(QObject* parent = nullptr);
    ~PanoramaImage() override;  // waits for the detail thread

    // Opens `path` and decodes the preview, no larger than `bound`; false when the file does not
    // decode. Starts the detail decode when the preview is smaller than the picture.
    bool Open(const QString& path, QSize bound);

    QSize FullSize() const { return m_fullSize; }
    const QImage& Preview() const { return m_preview; }
    // Empty until detailReady.
    const QImage& Detail() const { return m_detail; }

signals:
    void detailReady();

private:
    QSize m_fullSize;
    QImage m_preview;
    QImage m_detail;
    QThread* m_pThread = nullptr;
};

}  // namespace glimmerpane
