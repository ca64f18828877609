#pragma once

#include "companions/glimmerpane/ViewTransform.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

class QPainter;

namespace glimmerpane {

// Draws a panorama fitted to the widget; wheel and pinch zoom, drag pans, double-tap fits again.
// A full circle, zoomed in, pans round and round. Black until it has a picture.
class CPanoramaView : public QWidget {
    Q_OBJECT

public:
    explicit CPanoramaView(QWidget* parent = nullptr);

    // The panorama of `fullSize` pixels as its preview, fitted; `fullCircle` when it goes once
    // round the circle.
    void SetPicture(QSize fullSize, QImage preview, bool fullCircle);
    // The same panorama in more detail, shown once the preview would be stretched.
    void SetDetail(QImage detail);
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
    // Draws what of `source`, stretched over `target`, the widget shows.
    void DrawVisiblePart(QPainter& painter, const QImage& source, const QRectF& target);

    QSize m_fullSize;
    QImage m_preview;
    QImage m_detail;
    ViewTransform m_transform;
    QPointF m_lastDrag;
};

}  // namespace glimmerpane
