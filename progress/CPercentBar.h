#pragma once

#include "progress/GradientBands.h"

#include <QWidget>

class QPainter;

// A progress bar drawn as a red-to-blue gradient up to its position, the rest in the button-face
// colour. It keeps its own range and position; painting never erases the background first and
// goes through an off-screen surface, so the bar does not flicker. GUI thread only.
class CPercentBar : public QWidget {
    Q_OBJECT

public:
    explicit CPercentBar(QWidget* parent = nullptr);

    // Stores the bounds, moves the position to `nLower` and repaints.
    void SetRange(int nLower, int nUpper);
    // Stores the position unchecked, also outside the range, and repaints.
    void SetPos(int nPos);

    int GetPos() const { return m_nPos; }
    void GetRange(int& nLower, int& nUpper) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnPaint();
    void PaintGradient(QPainter& dc, const QRect& rcClient, int nExtent);

    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
    const progress::Rgb m_crStart{255, 0, 0};
    const progress::Rgb m_crEnd{0, 0, 255};
    const QColor m_crBackground;
};
