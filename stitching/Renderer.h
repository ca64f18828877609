#pragma once

#include "stitching/ProjectReader.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace stitching {

struct RenderSettings {
    int quality = 92;  // the JPEG's, with libjpeg's default 4:2:0 chroma
    int bands = 5;  // of the multi-band blend
    // Raised, the render ends within about a second, as stopped.
    const std::atomic<bool>* stop = nullptr;
    // How much of the render is done (0 to 1), told now and then from the calling thread.
    std::function<void(double done)> progress;
};

struct RenderResult {
    enum class Outcome { kDone, kStopped, kPhotoUnreadable, kFailed };
    Outcome outcome = Outcome::kFailed;
    std::string jpeg;  // the panorama's file, when done
    int photo = -1;  // the photo that would not decode, or does not have the project's size
    std::string detail;  // for the log
};

// The most memory a render of `project` holds at once, bytes: the blended panorama, the two tiles
// the workers blend at a time, and the photos those tiles take.
std::uint64_t RenderMemory(const Project& project);

// Draws the project's crop: each photo (`photoPaths`, in the project's order) is remapped through
// its geometry with a replicated border, corrected for response, vignetting, exposure and white
// balance, cut along seams found at a reduced scale, and the photos are blended in bands at full
// size, in tiles across the panorama's longer side, two at once; a photo is decoded in full only
// while the tiles that take it are under way. The rows are encoded as they are done.
RenderResult Render(const Project& project, const std::vector<std::string>& photoPaths, const RenderSettings& settings);

}  // namespace stitching
