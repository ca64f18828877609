#pragma once

#include "handheld/DialogUnits.h"

namespace res {

// Ids of the templates and of the controls that the code refers to.
inline constexpr int IDD_MAIN_PORTRAIT = 102;
inline constexpr int IDD_MAIN_LANDSCAPE = 103;
inline constexpr int IDD_PROCESS_INFO = 109;
inline constexpr int IDD_FILE_OPEN = 130;
inline constexpr int IDOK = 1;
inline constexpr int IDC_SELECT_IMAGE = 1000;
inline constexpr int IDC_PROGRESS_BAR = 32784;
inline constexpr int IDC_STATIC = -1;
inline constexpr int IDC_PICKER_TREE = 1000;
inline constexpr int IDC_PICKER_LIST = 1001;

// The template with that id, or nullptr.
const handheld::DialogTemplate* FindDialogTemplate(int id);

}  // namespace res
