#pragma once

#include "platform/FileStore.h"

#include <string>
#include <vector>

namespace glimmerpane {

// One thing the viewer shows: a panorama, or a sentence for the person (UTF-8).
struct ViewerPage {
    std::string panoramaPath;  // empty when there is none to show
    std::string message;  // set when panoramaPath is empty
    std::string savedPath;  // where the panorama was saved, file system bytes; may be empty
};

// What the viewer steps through: the last job's outcome first, then the panoramas saved before it,
// newest first.
struct ViewerContent {
    std::vector<ViewerPage> pages;  // never empty
};

// Decides from the stitcher's result file and panorama.jpg in `folder`, and the history of saved
// panoramas at `historyPath` ("" for none): first the panorama after a job that succeeded, the
// stitcher's reason after one that failed, or a plain sentence when the folder holds neither or a
// result file we cannot read (a FIFO or device is never waited on); then every saved panorama that
// is still there, but the one the last job saved.
ViewerContent ChooseContent(platform::FileStore& files, const std::string& folder, const std::string& historyPath);

// The sentence for a panorama that is there but does not decode.
inline constexpr const char* kUnreadablePanorama = "The panorama could not be read: stitch the photos again";

}  // namespace glimmerpane
