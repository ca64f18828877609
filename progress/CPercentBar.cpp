#include "progress/CPercentBar.h"

#include "progress/CMemSurface.h"

#include <QPainter>
#include <QPalette>

namespace {

QColor ButtonFace(const QWidget& widget)
{
    return widget.palette().color(QPalette::Button);
}

QColor ToQColor(progress::Rgb colour)
{
    return QColor(colour.red, colour.green, colour.blue);
}

}  // namespace

CPercentBar::CPercentBar(QWidget* parent)
    : QWidget(parent)
    , m_crBackground(ButtonFace(*this))
{
    // Every pixel is painted each time; skipping the erase keeps the bar from flickering.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CPercentBar::SetRange(int nLower, int nUpper)
{
    m_nLower = nLower;
    m_nUpper = nUpper;
    m_nPos = nLower;
    update();
}

void CPercentBar::SetPos(int nPos)
{
    m_nPos = nPos;
    update();
}

void CPercentBar::GetRange(int& nLower, int& nUpper) const
{
    nLower = m_nLower;
    nUpper = m_nUpper;
}

void CPercentBar::paintEvent(QPaintEvent* /*event*/)
{
    OnPaint();
}

void CPercentBar::OnPaint()
{
    QPainter dc(this);
    // A fresh paint context's background is white, not the palette's window colour that Qt
    // gives a widget painter; the off-screen surface starts out in it.
    dc.setBackground(Qt::white);
    const QRect rcClient = rect();
    if (const std::optional<int> extent = progress::BarExtent(m_nLower, m_nUpper, m_nPos, rcClient.width()))
        PaintGradient(dc, rcClient, *extent);
    else
        dc.fillRect(rcClient, ButtonFace(*this));
}

void CPercentBar::PaintGradient(QPainter& dc, const QRect& rcClient, int nExtent)
{
    // The surface always covers the whole bar, so a repaint of any part of it draws the same
    // picture; the paint event's clip keeps the copy to the part asked for.
    CMemSurface surface(dc, rcClient);
    QPainter& memDc = surface.Painter();
    const progress::GradientPlan plan = progress::PlanGradient(m_crStart, m_crEnd, rcClient.width(), nExtent);
    for (const progress::Band& band : plan.bands) {
        if (band.right > band.left) {
            const QRect rcBand(band.left, 0, band.right - band.left, rcClient.height());
            memDc.fillRect(rcBand, ToQColor(band.colour));
        }
    }
    if (plan.remainderLeft) {
        const int left = *plan.remainderLeft;
        memDc.fillRect(QRect(left, 0, rcClient.width() - left, rcClient.height()), m_crBackground);
    }
}
