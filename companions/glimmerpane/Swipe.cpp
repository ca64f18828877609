#include "companions/glimmerpane/Swipe.h"

#include <algorithm>
#include <cmath>

namespace glimmerpane {

SwipeDirection ClassifySwipe(double dx, double dy, double viewWidth)
{
    // A sixth of the view, and never less than about a finger's width.
    const double least = std::max(48.0, viewWidth / 6);
    if (!std::isfinite(dx) || !std::isfinite(dy) || std::abs(dx) < least || std::abs(dx) < 2 * std::abs(dy))
        return SwipeDirection::None;
    return dx < 0 ? SwipeDirection::Left : SwipeDirection::Right;
}

}  // namespace glimmerpane
