/*
 * Builds the viewer's list of pages from files on disk. The last job's result file decides the
 * first page, with the panorama's presence checked beside it, and the saved history supplies the
 * pages after it. Each failure becomes a page with a sentence, so the caller gets at least one
 * page.
 */
#include "companions/glimmerpane/ViewerContent.h"

#include "companions/history/PanoramaHistoryFile.h"
#include "protocol/StitchResult.h"

#include <sys/stat.h>

namespace glimmerpane {
namespace {

constexpr const char* kUnreadableResult = "The stitcher's result could not be read: stitch the photos again";

// The page of the last job.
ViewerPage LastJob(platform::FileStore& files, const std::string& folder)
{
    const std::string panorama = folder + "/" + protocol::kPanoramaFileName;
    struct stat info { };
    // A folder or device of that name does not count as a panorama.
    const bool hasPanorama = stat(panorama.c_str(), &info) == 0 && S_ISREG(info.st_mode);

    const std::string resultPath = folder + "/" + protocol::kResultFileName;
    std::string bytes;
    if (!files.ReadRegularFile(resultPath, protocol::kMaxResultFileBytes, bytes)) {
        struct stat result { };
        // Tells a result that exists but cannot be read from one that is absent. lstat does not
        // follow links, so even a broken link counts as present.
        if (lstat(resultPath.c_str(), &result) == 0)
            return {{}, kUnreadableResult, {}};
        if (hasPanorama)
            return {panorama, {}, {}};
        return {{}, "No panorama yet: tap Select Image and pick overlapping photos", {}};
    }
    const auto result = protocol::ParseResultFile(bytes);
    if (!result.valid)
        return {{}, kUnreadableResult, {}};
    if (!result.success)
        return {{}, result.text, {}};
    // Success alone is not enough: the picture may have been removed since.
    if (!hasPanorama)
        return {{}, "The panorama is missing: stitch the photos again", {}};
    return {panorama, {}, result.savedPath};
}

}  // namespace

ViewerContent ChooseContent(platform::FileStore& files, const std::string& folder, const std::string& historyPath)
{
    ViewerContent content{{LastJob(files, folder)}};
    const std::vector<std::string> history = companions::ReadPanoramaHistory(files, historyPath);
    const std::string& lastSaved = content.pages.front().savedPath;
    // Walked from the back, so entries A, B, C become pages C, B, A.
    for (auto saved = history.rbegin(); saved != history.rend(); ++saved) {
        if (*saved != lastSaved)
            content.pages.push_back({*saved, {}, *saved});
    }
    return content;
}

}  // namespace glimmerpane
