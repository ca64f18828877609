#include "companions/glimmerpane/ViewerContent.h"

#include "protocol/StitchResult.h"

#include <fstream>
#include <sys/stat.h>

namespace glimmerpane {

ViewerContent ChooseContent(const std::string& folder)
{
    const std::string panorama = folder + "/" + protocol::kPanoramaFileName;
    struct stat info { };
    const bool hasPanorama = stat(panorama.c_str(), &info) == 0 && S_ISREG(info.st_mode);

    std::ifstream file(folder + "/" + protocol::kResultFileName, std::ios::binary);
    if (!file) {
        if (hasPanorama)
            return {panorama, {}};
        return {{}, "No panorama yet: tap Select Image and pick overlapping photos"};
    }
    std::string bytes(protocol::kMaxResultFileBytes + 1, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    const auto result = protocol::ParseResultFile(bytes);
    if (!result.valid)
        return {{}, "The stitcher's result could not be read: stitch the photos again"};
    if (!result.success)
        return {{}, result.text};
    if (!hasPanorama)
        return {{}, "The panorama is missing: stitch the photos again"};
    return {panorama, {}};
}

}  // namespace glimmerpane
