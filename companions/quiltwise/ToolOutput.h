#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quiltwise {

// What a Hugin project file (.pto) says, as far as the stages' checks need it. Hugin's tools exit 0
// on many failures, so every stage's output is read back.
struct ProjectFacts {
    std::vector<std::string> images;  // the n"..." file of each i line, in order
    // Control points as pairs of image numbers (smaller first); lines naming no known image dropped.
    std::vector<std::pair<int, int>> controlPoints;
    int width = 0;  // the p line's canvas
    int height = 0;
    // The p line's crop (S left,right,top,bottom), or the whole canvas when it has none.
    int cropLeft = 0;
    int cropRight = 0;
    int cropTop = 0;
    int cropBottom = 0;
    double fieldOfView = 0;  // the p line's v
    int projection = 0;  // the p line's f: 0 rectilinear, 1 cylindrical, 2 equirectangular, ...
    double megapixels = 0;  // the photos' pixels (the i lines' w times h), in millions
    double largestPhotoMegapixels = 0;  // the largest photo's
    double largestPhotoDiagonal = 0;  // the longest diagonal of a photo, pixels
};

// Reads a project's text. Nothing on a text that is not a project (no p line).
std::optional<ProjectFacts> ParseProject(std::string_view text);

// What checkpto printed.
struct CheckReport {
    bool connected = false;  // "All images are connected."
    std::optional<double> meanError;  // "Mean error : N", pixels
    std::vector<std::vector<int>> groups;  // the image groups it lists when not connected
};
CheckReport ParseCheckReport(std::string_view text);

// The photos of the first neighbouring pair (in job order) that `groups` put apart; nothing when
// every neighbour is in its neighbour's group. `count` is the number of photos.
std::optional<std::pair<int, int>> FirstSeparatedPair(const std::vector<std::vector<int>>& groups, int count);

// nona's refusal to blend photos of different kinds: "image PATH has 1 channels, while PATH uses:
// 3" for a grey photo among colour ones, "image PATH uses UINT16 valued pixel, while PATH uses:
// UINT8" for another bit depth. The index in `images` of the photo it names first, the one unlike
// the first photo; nothing for any other text.
std::optional<std::size_t> ImageUnlikeTheFirst(std::string_view output, const std::vector<std::string>& images);

// The neighbouring pair (in job order) with the fewest control points between them.
std::pair<int, int> WeakestNeighbours(const std::vector<std::pair<int, int>>& controlPoints, int count);

}  // namespace quiltwise
