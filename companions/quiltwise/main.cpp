// Quiltwise: stitches the job in stitch.txt beside this executable into panorama.jpg with Hugin's
// command-line tools, and leaves the outcome in stitch-result.txt. No arguments.
#include "JobReader.h"
#include "PhotoCheck.h"
#include "StitchResult.h"
#include "Stitcher.h"

#include "ExecutablePath.h"
#include "FileStore.h"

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
    std::string bytes(kMaxJobFileBytes + 1, '\0');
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

// Replaces the program folder's panorama whole with the one made in the work folder, which may
// lie on another file system.
bool CopyPanorama(const std::string& made, const std::string& target)
{
    // Far beyond any panorama the time-outs let the tools make.
    constexpr std::size_t kMaxPanoramaBytes = std::size_t { 1 } << 30;
    std::string bytes;
    platform::FileStore& files = platform::RealFileStore();
    return files.ReadRegularFile(made, kMaxPanoramaBytes, bytes) && files.ReplaceWhole(target, bytes);
}

StitchResult StitchJob(const std::string& programFolder, std::string& log)
{
    const Job job = ParseJob(ReadJobFile(programFolder + "/stitch.txt"));
    if (job.error == JobError::TooFewPhotos)
        return {Reason::TooFewPhotos, {}, {}};
    if (job.error != JobError::None)
        return {Reason::DamagedJob, {}, {}};
    for (const auto& path : job.paths) {
        if (!PhotoDecodes(path)) {
            log += "does not decode: " + path + "\n";
            return {Reason::PhotoUnreadable, DisplayName(path), {}};
        }
    }

    const std::string work = MakeWorkFolder();
    if (work.empty()) {
        log += "cannot make a temporary folder\n";
        return {Reason::DiskFull, {}, {}};
    }
    RealHost host(programFolder);
    StitchResult result = Stitch(job.paths, work, StitchOptions(), host, log);
    const std::string target = programFolder + "/" + kPanoramaFileName;
    if (result.reason == Reason::Success && !CopyPanorama(work + "/" + kPanoramaFileName, target)) {
        log += "cannot write " + target + "\n";
        result = {Reason::DiskFull, {}, {}};
    }
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
    if (StopRequested() && result.reason != Reason::Success)
        result = {Reason::Stopped, {}, {}};
    return result;
}

}  // namespace

int main()
{
    std::setlocale(LC_ALL, "");
    CatchStopSignals();
    const std::string folder = platform::FolderOf(platform::ExecutablePath());
    const std::string resultPath = folder + "/" + kResultFileName;
    // Until this job ends its result is "stopped", so a killed run never leaves the last job's word.
    platform::RealFileStore().ReplaceWhole(resultPath, FormatResultFile({Reason::Stopped, {}, {}}));

    std::string log;
    const StitchResult result = StitchJob(folder, log);
    if (result.reason != Reason::Success)
        unlink((folder + "/" + kPanoramaFileName).c_str());  // no panorama of an earlier job stays
    const bool recorded = platform::RealFileStore().ReplaceWhole(resultPath, FormatResultFile(result));
    std::fprintf(stderr, "Quiltwise: %s\n%s", ReasonText(result).c_str(), log.c_str());
    if (!recorded)
        std::fprintf(stderr, "Quiltwise: cannot write %s\n", resultPath.c_str());
    return result.reason == Reason::Success ? 0 : 1;
}
