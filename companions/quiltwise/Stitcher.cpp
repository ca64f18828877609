#include "companions/quiltwise/Stitcher.h"

#include "companions/quiltwise/PhotoCheck.h"
#include "companions/quiltwise/Stage.h"
#include "companions/quiltwise/ToolOutput.h"
#include "handheld/TextEncoding.h"
#include "platform/FileStore.h"
#include "stitching/Renderer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace quiltwise {
namespace {

// Output bigger than this is junk (a 360 degree strip from false matches), not a panorama.
constexpr int kMaxPanoramaSide = 60000;
constexpr double kMaxPanoramaPixels = 500e6;
constexpr std::size_t kLogTail = 4000;
// The tools' logs and projects are far smaller; anything larger is not read.
constexpr std::size_t kMaxToolFileBytes = 16 << 20;
// Below this a failed stage is put down to a full disk.
constexpr std::uint64_t kLowDiskBytes = 64ull << 20;
// The panorama's JPEG takes well under this; nothing else is written but the projects.
constexpr double kDiskBytesPerPixel = 1.5;
// What the hungriest tool took at most here: cpfind 373 MB for two photos of 15 megapixels, nona
// and verdandi 377 MB for four of 12. A base and a share per pixel of the largest photo.
constexpr double kToolBaseBytes = 128.0 * (1 << 20);
constexpr double kToolBytesPerPixel = 32.0;
// A tool may have this share of the machine's memory: the application, the viewer and the rest of
// the machine go on running.
constexpr double kToolMemoryShare = 0.25;
// Address space a tool reserves beyond what it uses (thread stacks, allocator arenas, libraries).
constexpr double kAddressSpaceHeadroom = 1024.0 * (1 << 20);

std::string Tail(const std::string& text)
{
    return text.size() <= kLogTail ? text : "..." + text.substr(text.size() - kLogTail);
}

// A path as a tool argument: never one that the tool could take for an option.
std::string AsArgument(const std::string& path)
{
    return path.starts_with('-') ? "./" + path : path;
}

// Whether a project can hold `path` as it is: it is written between quotes on a line of its own,
// and Hugin ends it at the first quote.
bool FitsInProject(const std::string& path)
{
    return std::none_of(path.begin(), path.end(),
                        [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The extension of `path` ("" when there is none or it is not plain letters and digits), which
// Hugin's image loaders may go by.
std::string PlainExtension(const std::string& path)
{
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos || path.size() - dot > 6)
        return {};
    const std::string extension = path.substr(dot);
    const bool plain = std::all_of(extension.begin() + 1, extension.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    return plain ? extension : std::string();
}

// Words of a stage's arguments that stand for more than themselves.
constexpr std::string_view kPhotos = "<photos>";  // each photo, as the tools see it
constexpr char kWorkFolder = '@';  // "@name": the file name in the private work folder

class Pipeline;

// A stage that runs one of Hugin's tools from the tool folder.
class ToolStage : public Stage {
public:
    using Checker = StageOutcome (Pipeline::*)(const ToolStage&);

    ToolStage(Pipeline& pipeline, const char* tool, std::vector<std::string_view> arguments,
              const char* output, Checker check, int share, bool exitStatusCounts = true)
        : Stage(tool, share)
        , arguments(std::move(arguments))
        , output(output)
        , exitStatusCounts(exitStatusCounts)
        , m_pipeline(pipeline)
        , m_check(check)
    {
    }

    StageOutcome Run(const StageRun& run) override;
    StageOutcome Check() override { return (m_pipeline.*m_check)(*this); }

    const std::vector<std::string_view> arguments;
    const char* const output;  // the file it writes, which its check reads; nullptr for its printed output
    const bool exitStatusCounts;

private:
    Pipeline& m_pipeline;
    Checker m_check;  // what its output must show
};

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
        if (auto failed = PrepareInputs())
            return *failed;
        const auto report = [this](int percent) { m_host.ReportProgress(percent); };
        if (auto failed = RunStages(MakeStages(), m_host.StopFlag(), 0, report))
            return *failed;
        m_log += "panorama of " + std::to_string(m_panoramaWidth) + " x " + std::to_string(m_panoramaHeight)
            + " px from " + std::to_string(m_photos.size()) + " photos, mean control point error "
            + std::to_string(*m_check.meanError) + " px\n";
        return {};
    }

    // Runs the stage's tool; the reason when it did not end normally.
    StageOutcome RunTool(const ToolStage& stage)
    {
        const std::string& tool = stage.Name();
        const std::string logPath = m_work + "/" + tool + ".log";
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = m_host.Run(Arguments(stage), logPath, m_timeout, m_addressSpaceLimit);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        char line[96];
        std::snprintf(line, sizeof line, "%s: %.1f s\n", tool.c_str(), took.count());
        m_log += line;
        m_lastOutput.clear();
        m_host.Files().ReadRegularFile(logPath, kMaxToolFileBytes, m_lastOutput);
        m_lastTool = tool;
        switch (outcome.end) {
        case platform::ProcessEnd::Exited:
            if (outcome.exitStatus == 0 || !stage.exitStatusCounts)
                return std::nullopt;
            if (const auto photo = ImageUnlikeTheFirst(m_lastOutput, m_inputs))
                return Ended(protocol::Reason::PhotoDiffers, tool, "photos of different kinds",
                             DisplayName(m_photos[*photo]));
            return FailedOrDiskFull(tool, "exit status " + std::to_string(outcome.exitStatus));
        case platform::ProcessEnd::Crashed:
            return FailedOrDiskFull(tool, "crashed by signal " + std::to_string(outcome.signal));
        case platform::ProcessEnd::TimedOut: return Ended(protocol::Reason::TimedOut, tool, "timed out");
        case platform::ProcessEnd::Stopped: return Ended(protocol::Reason::Stopped, tool, "stopped");
        case platform::ProcessEnd::NotStarted:
            return Ended(protocol::Reason::ToolsMissing, tool, "could not be started");
        }
        return std::nullopt;
    }

private:
    // Their shares of the bar, measured on four photos of 1600 x 1200: finding control points
    // takes a third of the time, remapping and blending most of the rest.
    Stages MakeStages()
    {
        Stages stages;
        const auto tool = [&](const char* name, std::vector<std::string_view> arguments, const char* output,
                              ToolStage::Checker check, int share, bool exitStatusCounts = true) {
            stages.push_back(std::make_unique<ToolStage>(*this, name, std::move(arguments), output, check,
                                                         share, exitStatusCounts));
        };
        tool("pto_gen", {"-o", "@project.pto", kPhotos}, "project.pto", &Pipeline::CheckNewProject, 3);
        // At most 30 features a bucket (cpfind's default is 100): a third of its CPU time, as many
        // control points after cpclean and the same mean error on the sample photos.
        tool("cpfind", {"--multirow", "--sieve1size=30", "-o", "@points.pto", "@project.pto"}, "points.pto",
             &Pipeline::CheckPointsFound, 34);
        tool("cpclean", {"-o", "@clean.pto", "@points.pto"}, "clean.pto", &Pipeline::CheckProject, 0);
        // checkpto exits 1 for photos in separate groups; its report says which.
        tool("checkpto", {"@clean.pto"}, nullptr, &Pipeline::CheckConnected, 3, false);
        tool("autooptimiser", {"-a", "-m", "-l", "-s", "-o", "@aligned.pto", "@clean.pto"}, "aligned.pto",
             &Pipeline::CheckProject, 0);
        tool("checkpto", {"@aligned.pto"}, nullptr, &Pipeline::CheckAlignedClosely, 12, false);
        tool("pano_modify", {"--canvas=AUTO", "--crop=AUTO", "-o", "@final.pto", "@aligned.pto"}, "final.pto",
             &Pipeline::CheckCanvas, 3);
        stages.push_back(std::make_unique<InProcessStage>(
            "render", 42, [this](const StageRun& run) { return RenderPanorama(run); }, [this] { return CheckPanorama(); }));
        return stages;
    }

    // What the tools get for each photo: its own path where a project can hold it, else a file
    // with a plain name in the private folder. pto_gen resolves symbolic links, so that is a hard
    // link, or a copy where the photo is on another file system.
    StageOutcome PrepareInputs()
    {
        for (std::size_t i = 0; i < m_photos.size(); ++i) {
            const std::string& photo = m_photos[i];
            if (FitsInProject(photo)) {
                m_inputs.push_back(AsArgument(photo));
                continue;
            }
            const std::string standIn = m_work + "/photo-" + std::to_string(i + 1) + PlainExtension(photo);
            std::error_code error;
            const auto file = std::filesystem::canonical(photo, error);
            if (error || !m_host.Files().ReplaceEntryWithFile(standIn, file.string())) {
                m_log += "cannot put " + photo + " into the work folder\n";
                return protocol::StitchResult{protocol::Reason::DiskFull, {}, {}};
            }
            m_log += "the tools see " + photo + " as " + standIn + "\n";
            m_inputs.push_back(standIn);
        }
        return std::nullopt;
    }

    std::vector<std::string> Arguments(const ToolStage& stage) const
    {
        std::vector<std::string> arguments{m_options.toolFolder + "/" + stage.Name()};
        for (const std::string_view word : stage.arguments) {
            if (word == kPhotos)
                arguments.insert(arguments.end(), m_inputs.begin(), m_inputs.end());
            else if (const auto at = word.find(kWorkFolder); at != std::string_view::npos)
                arguments.push_back(std::string(word.substr(0, at)) + m_work + "/"
                                    + std::string(word.substr(at + 1)));
            else
                arguments.emplace_back(word);
        }
        return arguments;
    }

    // The project the stage wrote, as it stands.
    std::optional<ProjectFacts> ReadOutput(const ToolStage& stage) const
    {
        std::string text;
        if (!m_host.Files().ReadRegularFile(m_work + "/" + stage.output, kMaxToolFileBytes, text))
            return std::nullopt;
        return ParseProject(text);
    }

    // The project the stage wrote, when it names every photo as the tools were given it, in order.
    std::optional<ProjectFacts> ReadProject(const ToolStage& stage) const
    {
        auto project = ReadOutput(stage);
        if (!project || project->images.size() != m_inputs.size())
            return std::nullopt;
        for (std::size_t i = 0; i < m_inputs.size(); ++i) {
            if (!NamesInput(project->images[i], i))
                return std::nullopt;
        }
        return project;
    }

    // Whether a project's image path is photo `index` as the tools were given it. Projects lie in
    // the work folder and name the files beside them relative to it.
    bool NamesInput(const std::string& image, std::size_t index) const
    {
        const std::string& input = m_inputs[index];
        return image == input || (!image.starts_with('/') && m_work + "/" + image == input);
    }

    StageOutcome CheckProject(const ToolStage& stage)
    {
        auto project = ReadProject(stage);
        if (!project)
            return ToolFailed(stage.Name());
        m_project = std::move(*project);
        return std::nullopt;
    }

    // pto_gen leaves out, without failing, a photo it cannot read. Once it has read the photos'
    // sizes, what the job will need is known: better to say it cannot be had now than after
    // minutes of work.
    StageOutcome CheckNewProject(const ToolStage& stage)
    {
        const auto project = ReadOutput(stage);
        if (!project)
            return ToolFailed(stage.Name());
        for (std::size_t i = 0; i < m_inputs.size(); ++i) {
            if (i >= project->images.size() || !NamesInput(project->images[i], i))
                return Unreadable(static_cast<int>(i));
        }
        if (project->images.size() != m_inputs.size())
            return ToolFailed(stage.Name());
        m_project = *project;
        m_timeout = TimeoutFor(*project);

        const double memoryNeeded
            = kToolBaseBytes + kToolBytesPerPixel * project->largestPhotoMegapixels * 1e6;
        const double memoryAllowed = kToolMemoryShare * static_cast<double>(m_host.MemoryBytes());
        if (memoryNeeded > memoryAllowed) {
            m_log += "the tools would need " + std::to_string(static_cast<long long>(memoryNeeded) >> 20)
                + " MiB of the " + std::to_string(static_cast<long long>(memoryAllowed) >> 20)
                + " MiB they may have\n";
            return protocol::StitchResult{protocol::Reason::TooLarge, {}, {}};
        }
        const double addressSpace = memoryAllowed + kAddressSpaceHeadroom;
        m_addressSpaceLimit
            = addressSpace < 1e18 ? static_cast<std::uint64_t>(addressSpace) : 0;  // 0: unknown memory

        // The panorama needs about this much.
        const auto needed = static_cast<std::uint64_t>(project->megapixels * 1e6 * kDiskBytesPerPixel);
        if (m_host.FreeBytes(m_work) < needed + kLowDiskBytes) {
            m_log += "free space below the " + std::to_string(needed >> 20) + " MiB the job needs\n";
            return protocol::StitchResult{protocol::Reason::DiskFull, {}, {}};
        }
        return std::nullopt;
    }

    // cpfind says "failed to load" of a photo it cannot read, and goes on.
    StageOutcome CheckPointsFound(const ToolStage& stage)
    {
        if (m_lastOutput.find("failed to load") != std::string::npos)
            return Unreadable(PhotoNamedIn(m_lastOutput));
        return CheckProject(stage);
    }

    // checkpto's report on the last project: the overlap reason when the photos fall into groups.
    StageOutcome CheckConnected(const ToolStage&)
    {
        m_check = ParseCheckReport(m_lastOutput);
        const auto count = static_cast<int>(m_photos.size());
        if (m_check.connected && !m_project.controlPoints.empty())
            return std::nullopt;
        auto pair = FirstSeparatedPair(m_check.groups, count);
        return NoOverlap(pair.value_or(WeakestNeighbours(m_project.controlPoints, count)));
    }

    // Connected, and by control points that fit: a few false matches join photos that do not
    // overlap at a mean error no real overlap has.
    StageOutcome CheckAlignedClosely(const ToolStage& stage)
    {
        if (auto apart = CheckConnected(stage))
            return apart;
        if (!m_check.meanError)
            return ToolFailed(stage.Name());
        const double limit = m_options.maxMeanErrorPerDiagonal * m_project.largestPhotoDiagonal;
        if (*m_check.meanError > limit) {
            m_log += "mean control point error " + std::to_string(*m_check.meanError) + " px above "
                + std::to_string(limit) + " px: false matches\n";
            return NoOverlap(WeakestNeighbours(m_project.controlPoints, static_cast<int>(m_photos.size())));
        }
        return std::nullopt;
    }

    // A canvas of a full turn or of gigapixels is junk from false matches, not a panorama.
    StageOutcome CheckCanvas(const ToolStage& stage)
    {
        const auto aligned = m_project;
        if (auto failed = CheckProject(stage))
            return failed;
        m_panoramaWidth = m_project.cropRight - m_project.cropLeft;
        m_panoramaHeight = m_project.cropBottom - m_project.cropTop;
        const int width = m_panoramaWidth;
        const int height = m_panoramaHeight;
        if (width <= 0 || height <= 0 || width > kMaxPanoramaSide || height > kMaxPanoramaSide
            || static_cast<double>(width) * height > kMaxPanoramaPixels || m_project.fieldOfView >= 360.0) {
            m_log += "implausible panorama of " + std::to_string(width) + " x " + std::to_string(height)
                + " px, " + std::to_string(m_project.fieldOfView) + " degrees\n";
            return NoOverlap(WeakestNeighbours(aligned.controlPoints, static_cast<int>(m_photos.size())));
        }
        return std::nullopt;
    }

    // Draws the final project into panorama.jpg in this process.
    StageOutcome RenderPanorama(const StageRun& run)
    {
        m_lastTool = "render";
        m_lastOutput.clear();
        const std::string project = m_work + "/final.pto";
        std::string text;
        if (!m_host.Files().ReadRegularFile(project, kMaxToolFileBytes, text))
            return FailedOrDiskFull(m_lastTool);
        if (!m_options.keepProjectAt.empty() && !m_host.Files().ReplaceWhole(m_options.keepProjectAt, text))
            m_log += "cannot keep the project at " + m_options.keepProjectAt + "\n";
        const auto reading = stitching::ReadProject(text);
        if (!reading.project) {
            m_lastOutput = "cannot draw the project: " + reading.error + "\n";
            return FailedOrDiskFull(m_lastTool);
        }
        const double memoryNeeded = static_cast<double>(stitching::RenderMemory(*reading.project));
        const double memoryAllowed = kToolMemoryShare * static_cast<double>(m_host.MemoryBytes());
        if (memoryNeeded > memoryAllowed) {
            m_log += "the render would need " + std::to_string(static_cast<long long>(memoryNeeded) >> 20) + " MiB of the "
                + std::to_string(static_cast<long long>(memoryAllowed) >> 20) + " MiB it may have\n";
            return protocol::StitchResult{protocol::Reason::TooLarge, {}, {}};
        }
        stitching::RenderSettings settings;
        settings.stop = &run.StopFlag();
        settings.progress = [&run](double done) { run.Progress(done); };
        const auto started = std::chrono::steady_clock::now();
        const stitching::RenderResult rendered = m_host.Render(*reading.project, m_inputs, settings);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        char line[64];
        std::snprintf(line, sizeof line, "render: %.1f s\n", took.count());
        m_log += line;
        m_lastOutput = rendered.detail.empty() ? std::string() : rendered.detail + "\n";
        using Outcome = stitching::RenderResult::Outcome;
        switch (rendered.outcome) {
        case Outcome::kDone: break;
        case Outcome::kStopped: return Ended(protocol::Reason::Stopped, m_lastTool, "stopped");
        case Outcome::kPhotoUnreadable:
            if (rendered.photo >= 0 && static_cast<std::size_t>(rendered.photo) < m_photos.size())
                return Unreadable(rendered.photo);
            return FailedOrDiskFull(m_lastTool);
        case Outcome::kFailed: return FailedOrDiskFull(m_lastTool);
        }
        if (!m_host.Files().ReplaceWhole(m_work + "/panorama.jpg", rendered.jpeg))
            return FailedOrDiskFull(m_lastTool, "could not write the panorama");
        return std::nullopt;
    }

    StageOutcome CheckPanorama()
    {
        if (!PhotoDecodes(m_work + "/panorama.jpg", &m_host.StopFlag()))
            return FailedOrDiskFull("render");
        return std::nullopt;
    }

    protocol::StitchResult Ended(protocol::Reason reason, const std::string& tool, const std::string& how,
                                 const std::string& named = {})
    {
        m_log += tool + ": " + how + "\n" + Tail(m_lastOutput);
        return {reason, reason == protocol::Reason::ToolFailed ? tool : named, {}};
    }

    protocol::StitchResult FailedOrDiskFull(const std::string& tool,
                                            const std::string& how = "left no usable output")
    {
        const bool full = m_host.FreeBytes(m_work) < kLowDiskBytes;
        return Ended(full ? protocol::Reason::DiskFull : protocol::Reason::ToolFailed, tool, how);
    }

    protocol::StitchResult ToolFailed(const std::string& tool) { return FailedOrDiskFull(tool); }

    protocol::StitchResult Unreadable(int photo)
    {
        const auto& path = m_photos[static_cast<std::size_t>(photo)];
        m_log += m_lastTool + ": could not read " + path + "\n" + Tail(m_lastOutput);
        return {protocol::Reason::PhotoUnreadable, DisplayName(path), {}};
    }

    protocol::StitchResult NoOverlap(std::pair<int, int> pair)
    {
        m_log += Tail(m_lastOutput);
        return {protocol::Reason::NoOverlap, DisplayName(m_photos[static_cast<std::size_t>(pair.first)]),
                DisplayName(m_photos[static_cast<std::size_t>(pair.second)])};
    }

    // The first photo whose path (as the tools have it) the tool's output names, else the first.
    int PhotoNamedIn(const std::string& output) const
    {
        for (std::size_t i = 0; i < m_inputs.size(); ++i) {
            const auto at = output.find(m_inputs[i]);
            if (at != std::string::npos && output.find("fail", at) != std::string::npos)
                return static_cast<int>(i);
        }
        return 0;
    }

    // Two minutes plus half a minute a megapixel: far beyond what a healthy stage takes.
    static std::chrono::milliseconds TimeoutFor(const ProjectFacts& project)
    {
        return std::chrono::minutes(2)
            + std::chrono::milliseconds(static_cast<long long>(project.megapixels * 30000));
    }

    const std::vector<std::string>& m_photos;
    std::vector<std::string> m_inputs;  // the photos as the tools see them
    std::string m_work;
    const StitchOptions& m_options;
    StitchHost& m_host;
    std::string& m_log;
    std::chrono::milliseconds m_timeout = std::chrono::minutes(2);
    std::uint64_t m_addressSpaceLimit = 0;
    std::string m_lastOutput;
    std::string m_lastTool;
    ProjectFacts m_project;  // the last project a stage wrote
    CheckReport m_check;
    int m_panoramaWidth = 0;
    int m_panoramaHeight = 0;
};

StageOutcome ToolStage::Run(const StageRun&)
{
    return m_pipeline.RunTool(*this);
}

}  // namespace

protocol::StitchResult Stitch(const std::vector<std::string>& photos, const std::string& workFolder,
                              const StitchOptions& options, StitchHost& host, std::string& log)
{
    if (photos.size() < 2)
        return {protocol::Reason::TooFewPhotos, {}, {}};
    return Pipeline(photos, workFolder, options, host, log).Run();
}

std::vector<std::string> DistinctPhotos(const std::vector<std::string>& photos)
{
    std::vector<std::string> distinct;
    std::set<std::string> paths;
    std::set<std::pair<dev_t, ino_t>> files;
    for (const auto& photo : photos) {
        struct stat info { };
        const bool known = stat(photo.c_str(), &info) == 0;
        if (!paths.insert(photo).second || (known && !files.emplace(info.st_dev, info.st_ino).second))
            continue;
        distinct.push_back(photo);
    }
    return distinct;
}

std::string DisplayName(const std::string& path)
{
    const auto slash = path.rfind('/');
    const std::wstring name = FromMultiByte(slash == std::string::npos ? path : path.substr(slash + 1));
    std::wstring shown;
    for (const wchar_t c : name) {
        if (IsEscapedByte(c)) {
            wchar_t escape[8];
            std::swprintf(escape, 8, L"\\x%02X", static_cast<unsigned>(c - kEscapedByteBase));
            shown += escape;
        } else if (c < 0x20 || c == 0x7F || c == 0xFFFD) {
            shown += L'?';
        } else {
            shown += c;
        }
    }
    return ToMultiByte(shown, "UTF-8");
}

}  // namespace quiltwise
