#pragma once

// The SVG pictures of res/icons, by their resource path. The program holds them drawn at build time
// (see Icons.h): pass these paths to res::Icon, not to QIcon.
namespace res {

inline constexpr const char* kAppIconPath = ":/icons/vistaloom.svg";  // icon resource 128

// The picker's command bar (toolbar 137) and its list header's sort marks.
inline constexpr const char* kPickOkIconPath = ":/icons/pick-ok.svg";
inline constexpr const char* kPickCancelIconPath = ":/icons/pick-cancel.svg";
inline constexpr const char* kViewSplitIconPath = ":/icons/view-split.svg";
inline constexpr const char* kViewFoldersIconPath = ":/icons/view-folders.svg";
inline constexpr const char* kViewListIconPath = ":/icons/view-list.svg";
inline constexpr const char* kViewThumbnailsIconPath = ":/icons/view-thumbnails.svg";
inline constexpr const char* kSortAscendingIconPath = ":/icons/sort-ascending.svg";
inline constexpr const char* kSortDescendingIconPath = ":/icons/sort-descending.svg";

}  // namespace res
