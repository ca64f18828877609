#include "DialogTemplates.h"

#include <cstdlib>

namespace res {

namespace {

constexpr DialogItem kMainPortraitItems[] = {
    {IDC_SELECT_IMAGE, ItemKind::PushButton, "Select Image", 33, 48, 91, 37},
    {IDOK, ItemKind::PushButton, "Close", 33, 113, 91, 37},
};

constexpr DialogItem kMainLandscapeItems[] = {
    {200, ItemKind::StaticText, "TODO: Place dialog controls here.", 57, 49, 112, 23},
};

constexpr DialogItem kProcessInfoItems[] = {
    {IDC_PROGRESS_BAR, ItemKind::ProgressBar, "", 0, 105, 169, 17},
    {IDC_STATIC, ItemKind::StaticText, "Processing\uFF0Cplease waiting......", 30, 131, 124, 14},
};

constexpr DialogTemplate kTemplates[] = {
    {IDD_MAIN_PORTRAIT, "Vistaloom", 154, 186, 8, kMainPortraitItems},
    {IDD_MAIN_LANDSCAPE, "Vistaloom", 258, 188, 8, kMainLandscapeItems},
    {IDD_PROCESS_INFO, "Processing,please waiting", 170, 153, 9, kProcessInfoItems},
    // The picker lays out its tree (1000) and list (1001) itself when it opens.
    {IDD_FILE_OPEN, "File Open", 160, 166, 8, {}},
};

// MulDiv: value * numerator / denominator, rounded half away from zero.
int MulDiv(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

}  // namespace

const DialogTemplate* FindDialogTemplate(int id)
{
    for (const DialogTemplate& dialog : kTemplates) {
        if (dialog.id == id)
            return &dialog;
    }
    return nullptr;
}

PixelRect DialogUnitsToPixels(int x, int y, int width, int height)
{
    return {MulDiv(x, 11, 4), MulDiv(y, 26, 8), MulDiv(x + width, 11, 4), MulDiv(y + height, 26, 8)};
}

int FontPixelHeight(int points)
{
    return MulDiv(points, 192, 72);
}

}  // namespace res
