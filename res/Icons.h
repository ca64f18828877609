#pragma once

#include <QIcon>

namespace res {

// The icon drawn at build time from the SVG picture at `picturePath` (a path of Assets.h): the
// picture at its own size and, for high-density screens, at twice that. Read with Qt's built-in
// PNG reader alone, so that neither an SVG engine nor any image format plugin is loaded. Null when
// the program holds no such picture.
QIcon Icon(const char* picturePath);

}  // namespace res
