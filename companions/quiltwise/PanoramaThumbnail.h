#pragma once

#include <string>

namespace quiltwise {

// Puts the picture at `path` into the desktop's freedesktop.org thumbnail cache, in the normal and
// large sizes, as the picker stores thumbnails, so it shows at once. False when it cannot.
bool StoreThumbnail(const std::string& path);

}  // namespace quiltwise
