#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>

// An off-screen surface over `rect` of a target painter. It starts filled with the target's
// background colour (white for a fresh painter) and is copied to the target at `rect`'s top-left
// in one step when it is destroyed. Draw on Painter() in the target's coordinates.
class CMemSurface {
public:
    CMemSurface(QPainter& target, const QRect& rect);
    ~CMemSurface();
    CMemSurface(const CMemSurface&) = delete;
    CMemSurface& operator=(const CMemSurface&) = delete;

    QPainter& Painter() { return m_dc; }

private:
    QPainter& m_target;
    QRect m_rect;
    QImage m_bitmap;
    QPainter m_dc;
};
