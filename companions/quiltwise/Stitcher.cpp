#include "companions/quiltwise/Stitcher.h"

#include "companions/quiltwise/PhotoCheck.h"
#include "handheld/TextEncoding.h"
#include "companions/quiltwise/ToolOutput.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace quiltwise {
namespace {

// Where the bar stands after each stage, measured on four photos of 1600 x 1200: finding control
// points takes a third of the time, remapping and blending most of the rest.
constexpr int kAfterProject = 3;
constexpr int kAfterControlPoints = 37;
constexpr int kAfterClean = 40;
constexpr int kAfterOptimise = 52;
constexpr int kAfterCanvas = 55;
constexpr int kAfterRemap = 77;
constexpr int kAfterBlend = 97;

// Output bigger than this is junk (a 360 degree strip from false matches), not a panorama.
constexpr int kMaxPanoramaSide = 60000;
constexpr double kMaxPanoramaPixels = 500e6;
constexpr std::size_t kLogTail = 4000;
// Below this a failed stage is put down to a full disk.
constexpr std::uint64_t kLowDiskBytes = 64ull << 20;
constexpr double kDiskBytesPerPixel = 12.0;

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text(limit, '\0');
    file.read(text.data(), static_cast<std::streamsize>(limit));
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

std::string Tail(const std::string& text)
{
    return text.size() <= kLogTail ? text : "..." + text.substr(text.size() - kLogTail);
}

// A path as a tool argument: never one that the tool could take for an option.
std::string AsArgument(const std::string& path)
{
    return path.starts_with('-') ? "./" + path : path;
}

class Pipeline {
public:
    Pipeline(const std::vector<std::string>& photos, const std::string& workFolder,
             const StitchOptions& options, StitchHost& host, std::string& log)
        : m_photos(photos)
        , m_work(workFolder)
        , m_options(options)
        , m_host(host)
        , m_log(log)
    {
    }

    protocol::StitchResult Run()
    {
        const auto count = static_cast<int>(m_photos.size());
        std::vector<std::string> arguments{"-o", m_work + "/project.pto"};
        for (const auto& photo : m_photos)
            arguments.push_back(AsArgument(photo));
        if (auto failed = RunStage("pto_gen", arguments))
            return *failed;
        auto project = ReadProject("project.pto");
        if (!project)
            return ToolFailed("pto_gen");
        if (project->images.size() != m_photos.size())
            return PhotoLeftOut(*project);
        m_timeout = TimeoutFor(*project);
        // Remapped layers (RGBA, compressed) and the blend need about this much; better to say so
        // now than after minutes of work.
        const auto needed = static_cast<std::uint64_t>(project->megapixels * 1e6 * kDiskBytesPerPixel);
        if (m_host.FreeBytes(m_work) < needed + kLowDiskBytes) {
            m_log += "free space below the " + std::to_string(needed >> 20) + " MiB the job needs\n";
            return {protocol::Reason::DiskFull, {}, {}};
        }
        m_host.ReportProgress(kAfterProject);

        // At most 30 features a bucket (cpfind's default is 100): a third of its CPU time, as many
        // control points after cpclean and the same mean error on the sample photos.
        if (auto failed = RunStage(
                "cpfind",
                {"--multirow", "--sieve1size=30", "-o", m_work + "/points.pto", m_work + "/project.pto"}))
            return *failed;
        if (m_lastOutput.find("failed to load") != std::string::npos)
            return Unreadable(PhotoNamedIn(m_lastOutput));
        auto points = ReadProject("points.pto");
        if (!points || points->images.size() != m_photos.size())
            return ToolFailed("cpfind");
        m_host.ReportProgress(kAfterControlPoints);

        if (auto failed = RunStage("cpclean", {"-o", m_work + "/clean.pto", m_work + "/points.pto"}))
            return *failed;
        auto clean = ReadProject("clean.pto");
        if (!clean || clean->images.size() != m_photos.size())
            return ToolFailed("cpclean");
        if (auto apart = Unconnected(*clean, "clean.pto"))
            return *apart;
        m_host.ReportProgress(kAfterClean);

        if (auto failed
            = RunStage("autooptimiser",
                       {"-a", "-m", "-l", "-s", "-o", m_work + "/aligned.pto", m_work + "/clean.pto"}))
            return *failed;
        auto aligned = ReadProject("aligned.pto");
        if (!aligned || aligned->images.size() != m_photos.size())
            return ToolFailed("autooptimiser");
        if (auto apart = Unconnected(*aligned, "aligned.pto"))
            return *apart;
        if (!m_check.meanError)
            return ToolFailed("checkpto");
        if (*m_check.meanError > m_options.maxMeanError) {
            m_log
                += "mean control point error " + std::to_string(*m_check.meanError) + " px: false matches\n";
            return NoOverlap(WeakestNeighbours(aligned->controlPoints, count));
        }
        m_host.ReportProgress(kAfterOptimise);

        if (auto failed = RunStage(
                "pano_modify",
                {"--canvas=AUTO", "--crop=AUTO", "-o", m_work + "/final.pto", m_work + "/aligned.pto"}))
            return *failed;
        auto final = ReadProject("final.pto");
        if (!final || final->images.size() != m_photos.size())
            return ToolFailed("pano_modify");
        const int width = final->cropRight - final->cropLeft;
        const int height = final->cropBottom - final->cropTop;
        if (width <= 0 || height <= 0 || width > kMaxPanoramaSide || height > kMaxPanoramaSide
            || static_cast<double>(width) * height > kMaxPanoramaPixels || final->fieldOfView >= 360.0) {
            m_log += "implausible panorama of " + std::to_string(width) + " x " + std::to_string(height)
                + " px, " + std::to_string(final->fieldOfView) + " degrees\n";
            return NoOverlap(WeakestNeighbours(aligned->controlPoints, count));
        }
        m_host.ReportProgress(kAfterCanvas);

        // Uncompressed layers: they live for seconds in the private folder, and LZW took most of
        // nona's time and some of verdandi's.
        if (auto failed = RunStage(
                "nona", {"-m", "TIFF_m", "-z", "NONE", "-o", m_work + "/remapped", m_work + "/final.pto"}))
            return *failed;
        std::vector<std::string> layers;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/remapped%04d.tif", i);
            struct stat info { };
            if (stat((m_work + name).c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
                layers.push_back(m_work + name);
        }
        if (layers.size() < 2)
            return FailedOrDiskFull("nona");
        m_host.ReportProgress(kAfterRemap);

        const std::string panorama = m_work + "/" + protocol::kPanoramaFileName;
        // verdandi with its own hard seam along a watershed: on four photos of 1200 x 900 it took
        // 0.3 s CPU and 40 MB against enblend's 1.4 s and 75 MB, with no visible seam once
        // autooptimiser has matched the exposures. Its "--seam=blend" costs more than enblend.
        const char* blender = "verdandi";
        std::vector<std::string> blend{"--compression=92", "--output=" + panorama};
        blend.insert(blend.end(), layers.begin(), layers.end());
        if (auto failed = RunStage(blender, blend))
            return *failed;
        if (!PhotoDecodes(panorama))
            return FailedOrDiskFull(blender);
        m_host.ReportProgress(kAfterBlend);
        m_log += "panorama of " + std::to_string(width) + " x " + std::to_string(height) + " px from "
            + std::to_string(count) + " photos, mean control point error "
            + std::to_string(*m_check.meanError) + " px\n";
        return {};
    }

private:
    // Runs `tool` from the tool folder; the reason when it did not end normally.
    std::optional<protocol::StitchResult> RunStage(const std::string& tool, std::vector<std::string> arguments)
    {
        const std::string logPath = m_work + "/" + tool + ".log";
        arguments.insert(arguments.begin(), m_options.toolFolder + "/" + tool);
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = m_host.Run(arguments, logPath, m_timeout);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        char line[96];
        std::snprintf(line, sizeof line, "%s: %.1f s\n", tool.c_str(), took.count());
        m_log += line;
        m_lastOutput = ReadSmallFile(logPath, 1 << 20).value_or("");
        m_lastTool = tool;
        switch (outcome.end) {
        case ToolEnd::Exited:
            if (outcome.exitStatus == 0 || tool == "checkpto")
                return std::nullopt;
            return FailedOrDiskFull(tool, "exit status " + std::to_string(outcome.exitStatus));
        case ToolEnd::Crashed: return FailedOrDiskFull(tool, "crashed");
        case ToolEnd::TimedOut: return Ended(protocol::Reason::TimedOut, tool, "timed out");
        case ToolEnd::Stopped: return Ended(protocol::Reason::Stopped, tool, "stopped");
        case ToolEnd::NotStarted: return Ended(protocol::Reason::ToolsMissing, tool, "could not be started");
        }
        return std::nullopt;
    }

    protocol::StitchResult Ended(protocol::Reason reason, const std::string& tool, const std::string& how)
    {
        m_log += tool + ": " + how + "\n" + Tail(m_lastOutput);
        return {reason, reason == protocol::Reason::ToolFailed ? tool : std::string(), {}};
    }

    protocol::StitchResult FailedOrDiskFull(const std::string& tool, const std::string& how = "left no usable output")
    {
        const bool full = m_host.FreeBytes(m_work) < kLowDiskBytes;
        return Ended(full ? protocol::Reason::DiskFull : protocol::Reason::ToolFailed, tool, how);
    }

    protocol::StitchResult ToolFailed(const std::string& tool) { return FailedOrDiskFull(tool); }

    protocol::StitchResult Unreadable(int photo)
    {
        m_log += m_lastTool + ": could not read " + m_photos[static_cast<std::size_t>(photo)] + "\n"
            + Tail(m_lastOutput);
        return {protocol::Reason::PhotoUnreadable, DisplayName(m_photos[static_cast<std::size_t>(photo)]), {}};
    }

    protocol::StitchResult NoOverlap(std::pair<int, int> pair)
    {
        m_log += Tail(m_lastOutput);
        return {protocol::Reason::NoOverlap, DisplayName(m_photos[static_cast<std::size_t>(pair.first)]),
                DisplayName(m_photos[static_cast<std::size_t>(pair.second)])};
    }

    // pto_gen leaves out, without failing, a photo it cannot read.
    protocol::StitchResult PhotoLeftOut(const ProjectFacts& project)
    {
        for (std::size_t i = 0; i < m_photos.size(); ++i) {
            if (i >= project.images.size() || project.images[i] != AsArgument(m_photos[i]))
                return Unreadable(static_cast<int>(i));
        }
        return ToolFailed("pto_gen");
    }

    // The first photo whose path the tool's output names, else the first photo.
    int PhotoNamedIn(const std::string& output) const
    {
        for (std::size_t i = 0; i < m_photos.size(); ++i) {
            const auto at = output.find(m_photos[i]);
            if (at != std::string::npos && output.find("fail", at) != std::string::npos)
                return static_cast<int>(i);
        }
        return 0;
    }

    // Runs checkpto on `file`; the overlap reason when the photos fall into separate groups.
    std::optional<protocol::StitchResult> Unconnected(const ProjectFacts& project, const std::string& file)
    {
        if (auto failed = RunStage("checkpto", {m_work + "/" + file}))
            return failed;
        m_check = ParseCheckReport(m_lastOutput);
        const auto count = static_cast<int>(m_photos.size());
        if (m_check.connected && !project.controlPoints.empty())
            return std::nullopt;
        auto pair = FirstSeparatedPair(m_check.groups, count);
        return NoOverlap(pair.value_or(WeakestNeighbours(project.controlPoints, count)));
    }

    std::optional<ProjectFacts> ReadProject(const std::string& file)
    {
        const auto text = ReadSmallFile(m_work + "/" + file, 16 << 20);
        return text ? ParseProject(*text) : std::nullopt;
    }

    // Two minutes plus half a minute a megapixel: far beyond what a healthy stage takes.
    static std::chrono::milliseconds TimeoutFor(const ProjectFacts& project)
    {
        return std::chrono::minutes(2)
            + std::chrono::milliseconds(static_cast<long long>(project.megapixels * 30000));
    }

    const std::vector<std::string>& m_photos;
    std::string m_work;
    const StitchOptions& m_options;
    StitchHost& m_host;
    std::string& m_log;
    std::chrono::milliseconds m_timeout = std::chrono::minutes(2);
    std::string m_lastOutput;
    std::string m_lastTool;
    CheckReport m_check;
};

}  // namespace

protocol::StitchResult Stitch(const std::vector<std::string>& photos, const std::string& workFolder,
                    const StitchOptions& options, StitchHost& host, std::string& log)
{
    if (photos.size() < 2)
        return {protocol::Reason::TooFewPhotos, {}, {}};
    return Pipeline(photos, workFolder, options, host, log).Run();
}

std::string DisplayName(const std::string& path)
{
    const auto slash = path.rfind('/');
    std::wstring name = FromMultiByte(slash == std::string::npos ? path : path.substr(slash + 1));
    for (auto& c : name) {
        if (c < 0x20 || c == 0x7F)
            c = L'?';
    }
    return ToMultiByte(name, "UTF-8");
}

}  // namespace quiltwise
