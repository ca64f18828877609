// Hugin's project files, checkpto's report and nona's refusals as Quiltwise reads them back; they
// are made from the photos, so any text. Control points name only images the project has, and the
// pairs chosen to name lie among the photos.
#include "companions/quiltwise/ToolOutput.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto project = quiltwise::ParseProject(text)) {
        const int count = static_cast<int>(project->images.size());
        for (const auto& [first, second] : project->controlPoints) {
            if (first < 0 || first > second || second >= count)
                std::abort();
        }
        if (count >= 2) {
            const auto weakest = quiltwise::WeakestNeighbours(project->controlPoints, count);
            if (weakest.first < 0 || weakest.second != weakest.first + 1 || weakest.second >= count)
                std::abort();
        }
    }
    static const std::vector<std::string> kImages{"/p/a.jpg", "/p/b.jpg", "/p/c d.jpg"};
    if (const auto photo = quiltwise::ImageUnlikeTheFirst(text, kImages); photo && *photo >= kImages.size())
        std::abort();
    const auto report = quiltwise::ParseCheckReport(text);
    const int count = static_cast<int>(size % 64);
    if (const auto pair = quiltwise::FirstSeparatedPair(report.groups, count)) {
        if (pair->first < 0 || pair->second != pair->first + 1 || pair->second >= count)
            std::abort();
    }
    return 0;
}
