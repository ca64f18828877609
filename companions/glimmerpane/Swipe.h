#pragma once

namespace glimmerpane {

enum class SwipeDirection { None, Left, Right };

// A press and release `dx`, `dy` apart over a view `viewWidth` wide: a swipe when it went mostly
// sideways, and far enough that it was no tap or wobble; Left when the finger moved left.
SwipeDirection ClassifySwipe(double dx, double dy, double viewWidth);

}  // namespace glimmerpane
