// Quiltwise: stitches the job in stitch.txt beside this executable into panoramas (registered and
// rendered in process, optimised by Hugin's tools), and leaves the outcome in stitch-result.txt.
// No arguments.
#include "companions/quiltwise/PanoramaSaver.h"
#include "companions/quiltwise/PhotoCheck.h"
#include "companions/quiltwise/RunFolders.h"
#include "companions/quiltwise/Stitcher.h"
#include "protocol/JobReader.h"
#include "protocol/StitchResult.h"

#include "platform/ExecutablePath.h"
#include "platform/FileLock.h"
#include "platform/FileStore.h"
#include "platform/Process.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using namespace quiltwise;

// How long a second run waits for the job before it; a stitch of large photos takes minutes.
constexpr auto kWaitForOtherJob = std::chrono::minutes(10);

class RealHost : public StitchHost {
public:
    explicit RealHost(std::string programFolder)
        : m_programFolder(std::move(programFolder))
        , m_environment(platform::EnvironmentWith({"OMP_WAIT_POLICY=PASSIVE"}))
    {
    }

    platform::ProcessOutcome Run(const std::vector<std::string>& arguments, const std::string& logPath,
                                 std::chrono::milliseconds timeout, std::uint64_t addressSpaceLimit) override
    {
        platform::LaunchOptions options;
        options.arguments = arguments;
        options.environment = m_environment;
        options.outputLog = logPath;
        // A killed Quiltwise can neither stop nor reap its tools.
        options.diesWithParent = true;
        options.addressSpaceLimit = addressSpaceLimit;
        return platform::RunWithTimeout(std::move(options), timeout);
    }

    // The application's own command delivers the message; whether it did does not matter here.
    void ReportProgress(int percent) override
    {
        Run({m_programFolder + "/vistaloom", "--progress", std::to_string(percent)}, "/dev/null",
            std::chrono::seconds(5), 0);
    }

    std::uint64_t FreeBytes(const std::string& folder) override
    {
        struct statvfs info { };
        if (statvfs(folder.c_str(), &info) != 0)
            return UINT64_MAX;  // unknown: let the tools find out
        return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    }

    std::uint64_t MemoryBytes() override
    {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long pageSize = sysconf(_SC_PAGESIZE);
        return pages > 0 && pageSize > 0
            ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize)
            : UINT64_MAX;
    }

    platform::FileStore& Files() override { return platform::RealFileStore(); }
    const std::atomic<bool>& StopFlag() override { return platform::StopFlag(); }
    stitching::Registration Register(const std::vector<std::string>& photos,
                                     const stitching::RegistrationOptions& options) override
    {
        return stitching::Register(photos, options);
    }
    stitching::UprightCopy MakeUprightCopy(const std::string& photo) override
    {
        return stitching::MakeUprightCopy(photo, &platform::StopFlag());
    }
    stitching::RenderResult Render(const stitching::Project& project, const std::vector<std::string>& photos,
                                   const stitching::RenderSettings& settings) override
    {
        return stitching::Render(project, photos, settings);
    }

private:
    std::string m_programFolder;
    std::vector<std::string> m_environment;
};

// The job file as read, and which version of it that was.
struct JobFile {
    bool read = false;
    std::string bytes;
    std::string identity;  // protocol::JobIdentity
};

JobFile ReadJobFile(platform::FileStore& files, const std::string& programFolder)
{
    JobFile job;
    platform::FileStamp stamp;
    // One byte more than a job may hold tells a file too long.
    job.read = files.ReadFileStart(programFolder + "/" + protocol::kJobFileName, protocol::kMaxJobFileBytes + 1,
                                   job.bytes, stamp);
    if (job.read)
        job.identity = protocol::JobIdentity(stamp.device, stamp.inode, stamp.modifiedSeconds,
                                             stamp.modifiedNanoseconds, stamp.size);
    return job;
}

// A job's panoramas in the order their earliest photos were shot; those shot alike keep their order.
std::vector<StitchedPanorama> InShootingOrder(std::vector<StitchedPanorama> panoramas)
{
    std::vector<std::pair<std::string, StitchedPanorama>> dated;
    for (auto& panorama : panoramas)
        dated.emplace_back(EarliestShot(platform::RealFileStore(), panorama.photos), std::move(panorama));
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<StitchedPanorama> ordered;
    for (auto& [date, panorama] : dated)
        ordered.push_back(std::move(panorama));
    return ordered;
}

protocol::StitchResult StitchJob(const JobFile& jobFile, const std::string& programFolder, std::string& log)
{
    if (!jobFile.read || jobFile.bytes.size() > protocol::kMaxJobFileBytes)
        return {protocol::Reason::DamagedJob, {}, {}};
    const protocol::Job job = protocol::ParseJob(jobFile.bytes);
    if (job.error == protocol::JobError::TooFewPhotos)
        return {protocol::Reason::TooFewPhotos, {}, {}};
    if (job.error != protocol::JobError::None)
        return {protocol::Reason::DamagedJob, {}, {}};
    // Hugin's tools fail on a photo that is in the project twice.
    const std::vector<std::string> photos = DistinctPhotos(job.paths);
    if (photos.size() != job.paths.size())
        log += "a photo is in the job more than once: each is stitched once\n";
    if (photos.size() < 2)
        return {protocol::Reason::TooFewPhotos, {}, {}};
    for (const auto& path : photos) {
        if (!PhotoDecodes(path, &platform::StopFlag())) {
            log += "does not decode: " + path + "\n";
            return {protocol::Reason::PhotoUnreadable, DisplayName(path), {}};
        }
    }

    const auto work = WorkFolder::Make(WorkFolderBase());
    if (!work) {
        log += "cannot make a temporary folder\n";
        return {protocol::Reason::DiskFull, {}, {}};
    }
    RealHost host(programFolder);
    StitchOptions options;
    if (const char* keep = std::getenv("QUILTWISE_KEEP_PROJECT"))
        options.keepProjectAt = keep;
    StitchOutcome stitched = Stitch(photos, work->Path(), options, host, log);
    if (stitched.result.reason != protocol::Reason::Success)
        return stitched.result;
    for (const StitchedPanorama& panorama : InShootingOrder(std::move(stitched.panoramas))) {
        const SaveOutcome saved = SaveJobPanorama(panorama.photos, panorama.jpeg, panorama.project, log);
        if (saved.path.empty())
            return {saved.failure, {}, {}};
        stitched.result.savedPaths.push_back(saved.path);
    }
    return stitched.result;
}

// Says why on standard error, for a run that leaves the result file as it is.
int Refuse(protocol::Reason reason)
{
    std::fprintf(stderr, "Quiltwise: %s\n", protocol::ReasonText({reason, {}, {}}).c_str());
    return 1;
}

}  // namespace

int main()
{
    std::setlocale(LC_ALL, "");
    platform::CatchStopSignals();
    const std::string folder = platform::FolderOf(platform::ExecutablePath());
    platform::FileStore& files = platform::RealFileStore();
    const std::string resultPath = folder + "/" + protocol::kResultFileName;

    std::optional<platform::LockFile> lock;
    switch (platform::LockFile::TakeInFolder(folder, protocol::kLockFileName, kWaitForOtherJob,
                                             platform::StopRequested, lock)) {
    case platform::FolderLockOutcome::kTaken: break;
    // The result file belongs to the job that holds the lock.
    case platform::FolderLockOutcome::kBusy: return Refuse(protocol::Reason::Busy);
    case platform::FolderLockOutcome::kGivenUp: return Refuse(protocol::Reason::Stopped);
    case platform::FolderLockOutcome::kFolderReadOnly: return Refuse(protocol::Reason::FolderReadOnly);
    case platform::FolderLockOutcome::kInTheWay: {
        // No run can hold the lock while it stands, so the result is this job's to write.
        const protocol::StitchResult refused{protocol::Reason::LockInTheWay, {}, {}};
        files.ReplaceWhole(resultPath, protocol::FormatResultFile(refused, ReadJobFile(files, folder).identity));
        return Refuse(refused.reason);
    }
    }
    const JobFile jobFile = ReadJobFile(files, folder);
    RemoveAbandonedWorkFolders(WorkFolderBase());
    if (const auto refused = ClearLastOutcome(files, folder, jobFile.identity)) {
        std::fprintf(stderr, "Quiltwise: cannot reset the last job's outcome in %s\n", folder.c_str());
        return Refuse(*refused);
    }

    std::string log;
    protocol::StitchResult result = StitchJob(jobFile, folder, log);
    if (platform::StopRequested() && result.reason != protocol::Reason::Success)
        result = {protocol::Reason::Stopped, {}, {}};
    if (result.reason == protocol::Reason::Success)
        ShowInViewer(files, folder, result.savedPaths.front(), log);
    else
        unlink((folder + "/" + protocol::kPanoramaFileName).c_str());  // no panorama of an earlier job stays
    const bool recorded = files.ReplaceWhole(resultPath, protocol::FormatResultFile(result, jobFile.identity));
    std::fprintf(stderr, "Quiltwise: %s\n%s", protocol::ReasonText(result).c_str(), log.c_str());
    if (!recorded)
        std::fprintf(stderr, "Quiltwise: cannot write %s\n", resultPath.c_str());
    return result.reason == protocol::Reason::Success ? 0 : 1;
}
