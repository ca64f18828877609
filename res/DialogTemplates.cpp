/*
 * Holds the fixed layouts of the program's dialogs as constant tables, each template naming its
 * own table of controls, and finds a template by its id.
 */
#include "res/DialogTemplates.h"

namespace res {

namespace {

// A control id has meaning only together with its dialog: 1000 is this button here and the tree in
// the picker.
constexpr handheld::DialogItem kMainPortraitItems[] = {
    {IDC_SELECT_IMAGE, handheld::ItemKind::PushButton, "Select Image", 33, 48, 91, 37},
    {IDOK, handheld::ItemKind::PushButton, "Close", 33, 113, 91, 37},
};

constexpr handheld::DialogItem kMainLandscapeItems[] = {
    {200, handheld::ItemKind::StaticText, "TODO: Place dialog controls here.", 57, 49, 112, 23},
};

constexpr handheld::DialogItem kProcessInfoItems[] = {
    {IDC_PROGRESS_BAR, handheld::ItemKind::ProgressBar, "", 0, 105, 169, 17},
    {IDC_STATIC, handheld::ItemKind::StaticText, "Processing\uFF0Cplease waiting......", 30, 131, 124, 14},
};

constexpr handheld::DialogTemplate kTemplates[] = {
    {IDD_MAIN_PORTRAIT, "Vistaloom", 154, 186, 8, kMainPortraitItems},
    {IDD_MAIN_LANDSCAPE, "Vistaloom", 258, 188, 8, kMainLandscapeItems},
    {IDD_PROCESS_INFO, "Processing,please waiting", 170, 153, 9, kProcessInfoItems},
    // The picker lays out its tree (1000) and list (1001) itself when it opens.
    {IDD_FILE_OPEN, "File Open", 160, 166, 8, {}},
};

}  // namespace

// Compares ids in table order. The result points into a constant table, so it stays valid for the
// whole run and must not be deleted.
const handheld::DialogTemplate* FindDialogTemplate(int id)
{
    for (const handheld::DialogTemplate& dialog : kTemplates) {
        if (dialog.id == id)
            return &dialog;
    }
    return nullptr;
}

}  // namespace res
