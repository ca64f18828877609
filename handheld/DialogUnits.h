#pragma once

#include <span>
#include <string_view>

namespace handheld {

// A rectangle in pixels: left, top, right and bottom edges (right and bottom exclusive).
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const PixelRect&) const = default;
};

enum class ItemKind { PushButton, StaticText, ProgressBar, TreeView, ListView };

// One control of a dialog template, its rectangle in dialog units.
struct DialogItem {
    int id;
    ItemKind kind;
    std::string_view text;  // UTF-8
    int x, y, width, height;
};

struct DialogTemplate {
    int id;
    std::string_view caption;  // UTF-8
    int width, height;         // dialog units
    int fontPoints;
    std::span<const DialogItem> items;
};

// Dialog units to pixels as on the 192-dpi handheld: a horizontal unit is 11/4 pixels and a
// vertical unit 26/8, each edge rounded to the nearest pixel, halves away from zero.
PixelRect DialogUnitsToPixels(int x, int y, int width, int height);
inline PixelRect ItemRect(const DialogItem& item)
{
    return DialogUnitsToPixels(item.x, item.y, item.width, item.height);
}

// Pixel height of a dialog font of `points` drawn at 192 dpi (8 points are 21 pixels).
int FontPixelHeight(int points);

}  // namespace handheld
