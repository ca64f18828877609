// Quiltwise: stitches the job in stitch.txt beside this executable into panorama.jpg with Hugin's
// command-line tools, and leaves the outcome in stitch-result.txt. No arguments.
#include "protocol/JobReader.h"
#include "companions/quiltwise/PanoramaSaver.h"
#include "companions/quiltwise/PhotoCheck.h"
#include "protocol/StitchResult.h"
#include "companions/quiltwise/Stitcher.h"

#include "platform/ExecutablePath.h"
#include "platform/FileStore.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

using namespace quiltwise;

class RealHost : public StitchHost {
public:
    explicit RealHost(std::string programFolder)
        : m_programFolder(std::move(programFolder))
        , m_environment(EnvironmentWith({"OMP_WAIT_POLICY=PASSIVE"}))
    {
    }

    ToolOutcome Run(const std::vector<std::string>& arguments, const std::string& logPath,
                    std::chrono::milliseconds timeout) override
    {
        return RunTool(arguments, m_environment, logPath, timeout);
    }

    // The application's own command delivers the message; whether it did does not matter here.
    void ReportProgress(int percent) override
    {
        RunTool({m_programFolder + "/vistaloom", "--progress", std::to_string(percent)}, m_environment,
                "/dev/null", std::chrono::seconds(5));
    }

    std::uint64_t FreeBytes(const std::string& folder) override
    {
        struct statvfs info { };
        if (statvfs(folder.c_str(), &info) != 0)
            return UINT64_MAX;  // unknown: let the tools find out
        return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    }

private:
    std::string m_programFolder;
    std::vector<std::string> m_environment;
};

std::string ReadJobFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes(protocol::kMaxJobFileBytes + 1, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(file ? bytes.size() : static_cast<std::size_t>(file.gcount()));
    return bytes;
}

// A private folder for the stitch, under TMPDIR or /tmp; "" when none can be made.
std::string MakeWorkFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quiltwise-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

protocol::StitchResult StitchJob(const std::string& programFolder, std::string& log)
{
    const protocol::Job job = protocol::ParseJob(ReadJobFile(programFolder + "/stitch.txt"));
    if (job.error == protocol::JobError::TooFewPhotos)
        return {protocol::Reason::TooFewPhotos, {}, {}};
    if (job.error != protocol::JobError::None)
        return {protocol::Reason::DamagedJob, {}, {}};
    for (const auto& path : job.paths) {
        if (!PhotoDecodes(path)) {
            log += "does not decode: " + path + "\n";
            return {protocol::Reason::PhotoUnreadable, DisplayName(path), {}};
        }
    }

    const std::string work = MakeWorkFolder();
    if (work.empty()) {
        log += "cannot make a temporary folder\n";
        return {protocol::Reason::DiskFull, {}, {}};
    }
    RealHost host(programFolder);
    protocol::StitchResult result = Stitch(job.paths, work, StitchOptions(), host, log);
    if (result.reason == protocol::Reason::Success) {
        result.savedPath = SaveJobPanorama(job.paths, work, programFolder, log);
        if (result.savedPath.empty())
            result = {protocol::Reason::NoRoomToSave, {}, {}};
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    if (StopRequested() && result.reason != protocol::Reason::Success)
        result = {protocol::Reason::Stopped, {}, {}};
    return result;
}

}  // namespace

int main()
{
    std::setlocale(LC_ALL, "");
    CatchStopSignals();
    const std::string folder = platform::FolderOf(platform::ExecutablePath());
    const std::string resultPath = folder + "/" + protocol::kResultFileName;
    // Until this job ends its result is "stopped", so a killed run never leaves the last job's word.
    platform::RealFileStore().ReplaceWhole(resultPath, protocol::FormatResultFile({protocol::Reason::Stopped, {}, {}}));

    std::string log;
    const protocol::StitchResult result = StitchJob(folder, log);
    if (result.reason != protocol::Reason::Success)
        unlink((folder + "/" + protocol::kPanoramaFileName).c_str());  // no panorama of an earlier job stays
    const bool recorded = platform::RealFileStore().ReplaceWhole(resultPath, protocol::FormatResultFile(result));
    std::fprintf(stderr, "Quiltwise: %s\n%s", protocol::ReasonText(result).c_str(), log.c_str());
    if (!recorded)
        std::fprintf(stderr, "Quiltwise: cannot write %s\n", resultPath.c_str());
    return result.reason == protocol::Reason::Success ? 0 : 1;
}
