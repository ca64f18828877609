#pragma once

#include <string>

namespace glimmerpane {

// What the viewer shows for a program folder: the panorama, or a sentence for the person (UTF-8).
struct ViewerContent {
    std::string panoramaPath;  // empty when there is none to show
    std::string message;  // set when panoramaPath is empty
};

// Decides from the stitcher's result file and panorama.jpg in `folder`: the panorama after a job
// that succeeded, the stitcher's reason after one that failed, and a plain sentence when the folder
// holds neither or a result file we cannot read.
ViewerContent ChooseContent(const std::string& folder);

// The sentence for a panorama that is there but does not decode.
inline constexpr const char* kUnreadablePanorama = "The panorama could not be read: stitch the photos again";

}  // namespace glimmerpane
