/*
 * Splits a path at its last slash and shows the two parts on two lines, each cut in the middle
 * when too wide. The full strings are kept and shortened afresh on each resize, so a wider label
 * brings text back.
 */
#include "companions/glimmerpane/CSavedPlaceLabel.h"

#include "handheld/DisplayText.h"

#include <QFontMetrics>

namespace glimmerpane {

CSavedPlaceLabel::CSavedPlaceLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setMargin(4);
    // The label takes the window's width and shortens its text to it, never the other way round.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    hide();
}

void CSavedPlaceLabel::SetPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const bool shown = !path.empty() && slash != std::string::npos;
    setVisible(shown);
    if (!shown) {
        clear();
        return;
    }
    m_name = QString::fromStdString(handheld::SafeDisplayText(path.substr(slash + 1)));
    // For "/a.jpg" the slash is at 0 and the folder part would come out empty, so the root is
    // named instead.
    m_folder = QString::fromStdString(handheld::SafeDisplayText(slash == 0 ? "/" : path.substr(0, slash)));
    ShortenToFit();
}

void CSavedPlaceLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    ShortenToFit();
}

void CSavedPlaceLabel::ShortenToFit()
{
    if (m_name.isEmpty())
        return;
    const QFontMetrics metrics(font());
    // contentsRect still includes QLabel's own margin, so it is taken off on both sides.
    const int width = std::max(1, contentsRect().width() - 2 * margin());
    setText(metrics.elidedText(m_name, Qt::ElideMiddle, width) + QLatin1Char('\n')
            + metrics.elidedText(m_folder, Qt::ElideMiddle, width));
}

}  // namespace glimmerpane
