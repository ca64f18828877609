/*
 * Carries the dialog templates' texts, rectangles, fonts and sizes over to Qt widgets.
 */
#include "res/DialogWidgets.h"

#include <QScreen>
#include <QWidget>

namespace res {

QString ToQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRect ToQRect(const handheld::PixelRect& rect)
{
    return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

void ApplyCaptionAndFont(QWidget* dialog, const handheld::DialogTemplate& source)
{
    dialog->setWindowTitle(ToQString(source.caption));
    // This is a copy of the widget's font, so the new size takes effect only through setFont.
    QFont font = dialog->font();
    font.setPixelSize(handheld::FontPixelHeight(source.fontPoints));
    dialog->setFont(font);
}

void FitToHandheldScreen(QWidget* dialog)
{
    QSize size(480, 640);
    // Each side is cut on its own: an available area of 800 × 450 gives 480 × 450.
    if (const QScreen* screen = dialog->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    dialog->resize(size);
}

}  // namespace res
