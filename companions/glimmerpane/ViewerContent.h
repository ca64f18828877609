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

// What the viewer steps through: the last job's outcome first (each of its panoramas in shooting
// order), then the panoramas saved before it, newest first.
struct ViewerContent {
    std::vector<ViewerPage> pages;  // never empty
};

// Decides from the stitcher's result file, the job file and panorama.jpg in `folder`, and the
// history of saved panoramas at `historyPath` ("" for none): first the panoramas the result names
// after a job that succeeded (panorama.jpg for a result that names none), the stitcher's reason
// after one that failed, or a plain sentence when the folder holds neither, a result file we cannot
// read (a FIFO or device is never waited on) or a result for another job than the job file's (why
// there is none for this one, as far as the folder tells); then every saved panorama that is still
// there, but those the last job saved.
ViewerContent ChooseContent(platform::FileStore& files, const std::string& folder, const std::string& historyPath);

// The sentence for a panorama that is there but does not decode.
inline constexpr const char* kUnreadablePanorama = "The panorama could not be read: stitch the photos again";

}  // namespace glimmerpane
