#pragma once

namespace glimmerpane {

// Where the panorama lies in the view: view point = image point * scale + offset. Keeps the picture
// between "fitted" and four screen pixels per image pixel, and never pans it out of sight: a picture
// narrower (or lower) than the view stays centred that way, a larger one always covers the view.
// A full circle zoomed wider than the view goes round and round instead: it is drawn again beside
// itself, so panning past either edge goes on from the other, and the horizontal offset stays
// within one turn, in (-shown width, 0].
class ViewTransform {
public:
    static constexpr double kMaxScale = 4.0;

    // Sizes of the image (pixels of the full picture) and of the view; non-positive sizes give an
    // empty picture that nothing moves.
    void SetSizes(double imageWidth, double imageHeight, double viewWidth, double viewHeight);
    // Whether the picture goes once round the circle; not, until told.
    void SetFullCircle(bool fullCircle);

    // The whole picture in the view, centred.
    void Fit();
    // Multiplies the scale by `factor` (clamped) keeping the image point under (x, y) in place.
    void ZoomAt(double factor, double x, double y);
    void PanBy(double dx, double dy);

    double FitScale() const;
    double Scale() const { return m_scale; }
    double OffsetX() const { return m_offsetX; }
    double OffsetY() const { return m_offsetY; }
    bool IsFitted() const;
    // Whether the picture is drawn twice, at OffsetX() and right after it: a full circle wider than
    // the view.
    bool Wraps() const;

private:
    void Clamp();

    double m_imageWidth = 0;
    double m_imageHeight = 0;
    double m_viewWidth = 0;
    double m_viewHeight = 0;
    double m_scale = 1;
    double m_offsetX = 0;
    double m_offsetY = 0;
    bool m_fullCircle = false;
};

}  // namespace glimmerpane
