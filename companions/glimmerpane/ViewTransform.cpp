/*
 * Keeps the scale and offset that map image points to view points. The public methods that change
 * sizes, scale or offset end in Fit or Clamp, which restore the limits, so a caller can read the
 * values after any of them. "Fitted" is no stored flag but is worked out by comparing the scale
 * with FitScale.
 */
#include "companions/glimmerpane/ViewTransform.h"

#include <algorithm>
#include <cmath>

namespace glimmerpane {

void ViewTransform::SetSizes(double imageWidth, double imageHeight, double viewWidth, double viewHeight)
{
    // Asked before the sizes change, since the answer depends on the old ones.
    const bool wasFitted = IsFitted();
    // NaN fails the comparisons; the product catches infinities.
    const bool valid = imageWidth > 0 && imageHeight > 0 && viewWidth > 0 && viewHeight > 0
        && std::isfinite(imageWidth * imageHeight * viewWidth * viewHeight);
    m_imageWidth = valid ? imageWidth : 0;
    m_imageHeight = valid ? imageHeight : 0;
    m_viewWidth = valid ? viewWidth : 0;
    m_viewHeight = valid ? viewHeight : 0;
    // A fitted picture stays fitted when the window changes size; a zoomed one keeps its scale.
    if (wasFitted || m_scale <= 0)
        Fit();
    else
        Clamp();
}

void ViewTransform::SetFullCircle(bool fullCircle)
{
    m_fullCircle = fullCircle;
    Clamp();
}

double ViewTransform::FitScale() const
{
    if (m_imageWidth <= 0)
        return 1;
    return std::min(m_viewWidth / m_imageWidth, m_viewHeight / m_imageHeight);
}

bool ViewTransform::IsFitted() const
{
    return m_imageWidth <= 0 || std::abs(m_scale - FitScale()) <= 1e-9 * FitScale();
}

bool ViewTransform::Wraps() const
{
    // A fitted picture is whole in the view, even where rounding makes it a hair wider.
    return m_fullCircle && !IsFitted() && m_imageWidth * m_scale > m_viewWidth;
}

void ViewTransform::Fit()
{
    m_scale = FitScale();
    m_offsetX = (m_viewWidth - m_imageWidth * m_scale) / 2;
    m_offsetY = (m_viewHeight - m_imageHeight * m_scale) / 2;
}

void ViewTransform::ZoomAt(double factor, double x, double y)
{
    if (m_imageWidth <= 0 || !(factor > 0) || !std::isfinite(factor))
        return;
    const double imageX = (x - m_offsetX) / m_scale;
    const double imageY = (y - m_offsetY) / m_scale;
    // The upper bound is never below the fit scale, as std::clamp needs: a 100 x 100 picture in a
    // 1000 x 1000 view fits at 10, above kMaxScale, and so stays at 10.
    m_scale = std::clamp(m_scale * factor, FitScale(), std::max(FitScale(), kMaxScale));
    m_offsetX = x - imageX * m_scale;
    m_offsetY = y - imageY * m_scale;
    Clamp();
}

void ViewTransform::PanBy(double dx, double dy)
{
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return;
    m_offsetX += dx;
    m_offsetY += dy;
    Clamp();
}

void ViewTransform::Clamp()
{
    m_scale = std::clamp(m_scale, FitScale(), std::max(FitScale(), kMaxScale));
    auto clampAxis = [](double offset, double shown, double view) {
        if (shown <= view)
            return (view - shown) / 2;
        // A picture shown 3000 wide in a view of 1000 may lie from -2000 to 0, so no gap opens at
        // either edge.
        return std::clamp(offset, view - shown, 0.0);
    };
    const double shownWidth = m_imageWidth * m_scale;
    if (Wraps()) {
        // fmod keeps the sign, so a positive rest is moved one turn back: with 3000 shown, 200
        // becomes -2800 and -3500 becomes -500.
        m_offsetX = std::fmod(m_offsetX, shownWidth);
        if (m_offsetX > 0)
            m_offsetX -= shownWidth;
    } else {
        m_offsetX = clampAxis(m_offsetX, shownWidth, m_viewWidth);
    }
    m_offsetY = clampAxis(m_offsetY, m_imageHeight * m_scale, m_viewHeight);
}

}  // namespace glimmerpane
