#pragma once

// Paths of the artwork compiled into the program (Qt resources).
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
