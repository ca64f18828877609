#pragma once

#include "res/DialogTemplates.h"

#include <QRect>
#include <QString>

#include <string_view>

class QWidget;

// The widget side of the dialog templates, shared by every dialog of the program.
namespace res {

// A template text (UTF-8) as a QString.
QString ToQString(std::string_view text);
QRect ToQRect(const handheld::PixelRect& rect);

// Gives `dialog` the caption of `source` and its font at the template's point size, 192 dpi.
void ApplyCaptionAndFont(QWidget* dialog, const handheld::DialogTemplate& source);

// Sizes `dialog` as the handheld showed every dialog: 480 × 640, or the available screen where
// that is smaller.
void FitToHandheldScreen(QWidget* dialog);

}  // namespace res
