#include "companions/glimmerpane/ViewerContent.h"

#include "companions/history/PanoramaHistoryFile.h"
#include "platform/FileLock.h"
#include "protocol/JobReader.h"
#include "protocol/StitchResult.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace glimmerpane {
namespace {

constexpr const char* kUnreadableResult = "The stitcher's result could not be read: stitch the photos again";

bool NotOlder(const platform::FileStamp& a, const platform::FileStamp& b)
{
    return a.modifiedSeconds != b.modifiedSeconds ? a.modifiedSeconds > b.modifiedSeconds
                                                  : a.modifiedNanoseconds >= b.modifiedNanoseconds;
}

// Whether the result answers the job file in `folder`. A result of an older stitcher names no job:
// it answers the job file it was written after. Without a job file there is nothing to tell.
bool AnswersTheJob(platform::FileStore& files, const std::string& folder, const protocol::ResultFileContents& result,
                   const platform::FileStamp& resultStamp)
{
    std::string nothing;
    platform::FileStamp job;
    if (!files.ReadFileStart(folder + "/" + protocol::kJobFileName, 0, nothing, job))
        return true;
    if (result.job.empty())
        return NotOlder(resultStamp, job);
    return result.job
        == protocol::JobIdentity(job.device, job.inode, job.modifiedSeconds, job.modifiedNanoseconds, job.size);
}

// Why the folder holds no result for its job.
std::string NoResultForTheJob(const std::string& folder)
{
    if (platform::IsLockHeld(folder + "/" + protocol::kLockFileName))
        return protocol::ReasonText({protocol::Reason::Busy, {}, {}});
    if (access(folder.c_str(), W_OK) != 0)
        return protocol::ReasonText({protocol::Reason::FolderReadOnly, {}, {}});
    return "The stitcher left no result for this job: stitch the photos again";
}

// The pages of the last job.
std::vector<ViewerPage> LastJob(platform::FileStore& files, const std::string& folder)
{
    const std::string panorama = folder + "/" + protocol::kPanoramaFileName;
    struct stat info { };
    const bool hasPanorama = stat(panorama.c_str(), &info) == 0 && S_ISREG(info.st_mode);

    const std::string resultPath = folder + "/" + protocol::kResultFileName;
    std::string bytes;
    platform::FileStamp resultStamp;
    // One byte more than a result may hold tells a file too long.
    if (!files.ReadFileStart(resultPath, protocol::kMaxResultFileBytes + 1, bytes, resultStamp)) {
        struct stat result { };
        if (lstat(resultPath.c_str(), &result) == 0)
            return {{{}, kUnreadableResult, {}}};
        if (hasPanorama)
            return {{panorama, {}, {}}};
        return {{{}, "No panorama yet: tap Select Image and pick overlapping photos", {}}};
    }
    const auto result = protocol::ParseResultFile(bytes);
    if (!result.valid)
        return {{{}, kUnreadableResult, {}}};
    if (!AnswersTheJob(files, folder, result, resultStamp))
        return {{{}, NoResultForTheJob(folder), {}}};
    if (!result.success)
        return {{{}, result.text, {}}};
    // The saved files themselves: panorama.jpg may be a link or an older copy that could not be
    // replaced.
    std::vector<ViewerPage> pages;
    for (const std::string& saved : result.savedPaths)
        pages.push_back({saved, {}, saved});
    if (!pages.empty())
        return pages;
    if (!hasPanorama)
        return {{{}, "The panorama is missing: stitch the photos again", {}}};
    return {{panorama, {}, {}}};
}

}  // namespace

ViewerContent ChooseContent(platform::FileStore& files, const std::string& folder, const std::string& historyPath)
{
    ViewerContent content{LastJob(files, folder)};
    const std::size_t lastJobPages = content.pages.size();
    const auto savedByTheLastJob = [&](const std::string& path) {
        return std::any_of(content.pages.begin(), content.pages.begin() + static_cast<std::ptrdiff_t>(lastJobPages),
                           [&](const ViewerPage& page) { return page.savedPath == path; });
    };
    const std::vector<std::string> history = companions::ReadPanoramaHistory(files, historyPath);
    for (auto saved = history.rbegin(); saved != history.rend(); ++saved) {
        if (!savedByTheLastJob(*saved))
            content.pages.push_back({*saved, {}, *saved});
    }
    return content;
}

}  // namespace glimmerpane
