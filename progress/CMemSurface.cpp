/*
 * Collects drawing in an image at the target's pixel density, then puts it on the target on
 * destruction.
 */
#include "progress/CMemSurface.h"

#include <QPaintDevice>

CMemSurface::CMemSurface(QPainter& target, const QRect& rect)
    : m_target(target)
    , m_rect(rect)
{
    const qreal ratio = target.device() ? target.device()->devicePixelRatioF() : 1.0;
    // At ratio 2, a rect 100 wide gets 200 image pixels.
    m_bitmap = QImage(rect.size() * ratio, QImage::Format_RGB32);
    m_bitmap.setDevicePixelRatio(ratio);
    m_bitmap.fill(target.background().color());
    m_dc.begin(&m_bitmap);
    m_dc.translate(-rect.topLeft());
}

CMemSurface::~CMemSurface()
{
    m_dc.end();
    m_target.drawImage(m_rect.topLeft(), m_bitmap);
}
