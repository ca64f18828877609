#pragma once

#include "companions/glimmerpane/PanoramaImage.h"
#include "companions/glimmerpane/ViewTransform.h"

#include <QPoint>
#include <QWidget>

namespace glimmerpane {

// Draws a panorama fitted to the widget; wheel and pinch zoom, drag pans, double-tap fits again.
class CPanoramaView : public QWidget {
    Q_OBJECT

public:
    explicit CPanoramaView(QWidget* parent = nullptr);

    // Opens the panorama (preview at once, detail later).
    PanoramaImage::OpenResult Open(const QString& path, QSize screenSize);
    const ViewTransform& Transform() const { return m_transform; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void UpdateSizes();

    PanoramaImage m_image;
    ViewTransform m_transform;
    QPointF m_lastDrag;
};

}  // namespace glimmerpane
