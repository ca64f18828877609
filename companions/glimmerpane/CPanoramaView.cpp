/*
 * Paints a panorama through a transform that holds its scale and offset. The input handlers change
 * that transform and ask for a repaint, and paintEvent works out from it where the picture lies.
 * Positions are reckoned from the full picture's size, not from the image at hand, so trading the
 * preview for the detail leaves the picture where it was.
 */
#include "companions/glimmerpane/CPanoramaView.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QWheelEvent>

#include <cmath>

namespace glimmerpane {

CPanoramaView::CPanoramaView(QWidget* parent)
    : QWidget(parent)
{
    // Qt no longer clears the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
}

// A preview of full size doubles as the detail; otherwise the former picture's detail is dropped.
// The transform needs the new sizes before Fit.
void CPanoramaView::SetPicture(QSize fullSize, QImage preview, bool fullCircle)
{
    m_fullSize = fullSize;
    m_preview = std::move(preview);
    m_detail = fullSize == m_preview.size() ? m_preview : QImage();
    m_transform.SetFullCircle(fullCircle);
    UpdateSizes();
    m_transform.Fit();
    update();
}

void CPanoramaView::SetDetail(QImage detail)
{
    m_detail = std::move(detail);
    update();
}

void CPanoramaView::UpdateSizes()
{
    m_transform.SetSizes(m_fullSize.width(), m_fullSize.height(), width(), height());
}

bool CPanoramaView::event(QEvent* event)
{
    if (event->type() == QEvent::Gesture) {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            const QPointF centre = mapFromGlobal(pinch->centerPoint());
            // scaleFactor is the change since the gesture's last event, so successive calls
            // multiply up.
            m_transform.ZoomAt(pinch->scaleFactor(), centre.x(), centre.y());
            update();
            gestures->accept(pinch);
            return true;
        }
    }
    return QWidget::event(event);
}

void CPanoramaView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QSize full = m_fullSize;
    if (full.isEmpty() || m_preview.isNull())
        return;
    const QRectF target(m_transform.OffsetX(), m_transform.OffsetY(), full.width() * m_transform.Scale(),
                        full.height() * m_transform.Scale());
    // The detail picture once the preview would be stretched, and once it has arrived.
    const bool stretched = target.width() * devicePixelRatio() > m_preview.width() * 1.05;
    // A preview 1000 pixels wide gives way above 1050 device pixels.
    const QImage& source = stretched && !m_detail.isNull() ? m_detail : m_preview;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    DrawVisiblePart(painter, source, target);
    // Within one turn of the offset, the circle's next copy covers whatever the first leaves.
    if (m_transform.Wraps())
        DrawVisiblePart(painter, source, target.translated(target.width(), 0));
}

void CPanoramaView::DrawVisiblePart(QPainter& painter, const QImage& source, const QRectF& target)
{
    // Only the visible part is scaled: a 10,000-pixel picture costs no more than the window.
    const QRectF visible = target.intersected(QRectF(rect()));
    if (visible.isEmpty())
        return;
    // One factor serves both axes, as the image and the target share their proportions. A source
    // 2000 wide over a target 4000 wide gives 0.5, so a visible part 800 wide, 1000 in from the
    // target's left, comes from 400 source pixels starting at 500.
    const double perPixel = source.width() / target.width();
    const QRectF from((visible.left() - target.left()) * perPixel, (visible.top() - target.top()) * perPixel,
                      visible.width() * perPixel, visible.height() * perPixel);
    painter.drawImage(visible, source, from);
}

void CPanoramaView::resizeEvent(QResizeEvent*)
{
    UpdateSizes();
}

// The power makes opposite turns cancel out: 120 gives 1.25 and -120 gives 0.8.
void CPanoramaView::wheelEvent(QWheelEvent* event)
{
    // One notch (120) zooms by a quarter.
    const double factor = std::pow(1.25, event->angleDelta().y() / 120.0);
    m_transform.ZoomAt(factor, event->position().x(), event->position().y());
    update();
    event->accept();
}

void CPanoramaView::mousePressEvent(QMouseEvent* event)
{
    m_lastDrag = event->position();
}

void CPanoramaView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF delta = event->position() - m_lastDrag;
    // Moved on with each event, so PanBy gets the step since the last one, not the whole drag.
    m_lastDrag = event->position();
    m_transform.PanBy(delta.x(), delta.y());
    update();
}

void CPanoramaView::mouseDoubleClickEvent(QMouseEvent*)
{
    m_transform.Fit();
    update();
}

}  // namespace glimmerpane
