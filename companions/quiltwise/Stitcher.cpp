#include "companions/quiltwise/Stitcher.h"

#include "codecs/JpegHeader.h"
#include "companions/quiltwise/Stage.h"
#include "companions/quiltwise/ToolOutput.h"
#include "handheld/TextEncoding.h"
#include "platform/FileStore.h"
#include "stitching/Project.h"
#include "stitching/Ring.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace quiltwise {
namespace {

// Output bigger than this is junk (a 360 degree strip from false matches), not a panorama.
constexpr int kMaxPanoramaSide = 60000;
constexpr double kMaxPanoramaPixels = 500e6;
constexpr std::size_t kLogTail = 4000;
// The render's JPEG holds its frame header within its first segments: ours are small.
constexpr std::size_t kPanoramaHeaderBytes = 256 * 1024;
// The tools' logs and projects are far smaller; anything larger is not read.
constexpr std::size_t kMaxToolFileBytes = 16 << 20;
// Below this a failed stage is put down to a full disk.
constexpr std::uint64_t kLowDiskBytes = 64ull << 20;
// A panorama's JPEG takes well under this a pixel of its photos; beside it only the projects and
// the photos' copies (counted apart) are written.
constexpr double kDiskBytesPerPixel = 1.5;
// What the hungriest tool takes: vig_optimize holds every photo of a panorama at once, 628 MB for
// four of 12 megapixels and 1.6 GB for ten. A base and a share per pixel of all of them.
constexpr double kToolBaseBytes = 128.0 * (1 << 20);
constexpr double kToolBytesPerPixel = 14.0;
// A tool may have this share of the machine's memory: the application, the viewer and the rest of
// the machine go on running.
constexpr double kToolMemoryShare = 0.25;
// Address space a tool reserves beyond what it uses (thread stacks, allocator arenas, libraries).
constexpr double kAddressSpaceHeadroom = 1024.0 * (1 << 20);

std::string Tail(const std::string& text)
{
    return text.size() <= kLogTail ? text : "..." + text.substr(text.size() - kLogTail);
}

// Whether a project can hold `path` as it is: it is written between quotes on a line of its own,
// and Hugin ends it at the first quote.
bool FitsInProject(const std::string& path)
{
    return std::none_of(path.begin(), path.end(),
                        [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Photos a project names as they are: an absolute path it can hold, stored as Hugin's tools read it.
bool ToolsReadAsStored(const std::string& path, const stitching::PhotoInfo& photo)
{
    return path.starts_with('/') && FitsInProject(path) && !stitching::NeedsUprightCopy(photo);
}

// One panorama's share of the job: the photos of one group that overlap.
struct Group {
    std::vector<int> photos;  // indexes into the job's photos, ascending
    std::string prefix;  // of its files' names in the work folder
    std::vector<std::string> inputs;  // each photo as Hugin's tools read it
    ProjectFacts project;  // the last project a stage wrote
    CheckReport check;
    // A full circle: the yaw at which the panorama is cut open.
    std::optional<double> ringCut;
    int width = 0;  // the panorama's
    int height = 0;
};

class Pipeline;

// A stage that runs one of Hugin's tools from the tool folder on a group's files.
class ToolStage : public Stage {
public:
    using Checker = std::function<StageOutcome()>;
    // What follows the tool's path, known once the stages before have run.
    using Arguments = std::function<std::vector<std::string>()>;

    ToolStage(Pipeline& pipeline, Group& group, const char* tool, Arguments arguments, Checker check, int share,
              bool exitStatusCounts = true)
        : Stage(tool, share)
        , arguments(std::move(arguments))
        , exitStatusCounts(exitStatusCounts)
        , group(group)
        , m_pipeline(pipeline)
        , m_check(std::move(check))
    {
    }

    StageOutcome Run(const StageRun& run) override;
    StageOutcome Check() override { return m_check(); }

    const Arguments arguments;
    const bool exitStatusCounts;
    Group& group;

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

    StitchOutcome Run()
    {
        const auto report = [this](int percent) { m_host.ReportProgress(percent); };
        Stages registration;
        registration.push_back(std::make_unique<InProcessStage>(
            "register", kRegistrationShare, [this](const StageRun& run) { return Register(run); },
            [this] { return CheckRegistered(); }));
        if (auto failed = RunStages(registration, m_host.StopFlag(), 0, report))
            return {*failed, {}};

        // Each panorama moves the bar by its photos' share.
        std::size_t grouped = 0;
        for (const Group& group : m_groups)
            grouped += group.photos.size();
        StitchOutcome outcome;
        double bar = kRegistrationShare;
        for (Group& group : m_groups) {
            const double share = (kStitchingShare - kRegistrationShare) * static_cast<double>(group.photos.size()) / grouped;
            if (auto failed = RunStages(GroupStages(group, share / (kStitchingShare - kRegistrationShare)), m_host.StopFlag(),
                                        static_cast<int>(bar), report))
                return {*failed, {}};
            bar += share;
            m_log += "panorama of " + std::to_string(group.width) + " x " + std::to_string(group.height)
                + " px from " + std::to_string(group.photos.size()) + " photos, mean control point error "
                + std::to_string(*group.check.meanError) + " px\n";
            StitchedPanorama made{{}, File(group, protocol::kPanoramaFileName), File(group, "final.pto")};
            for (const int photo : group.photos)
                made.photos.push_back(m_photos[static_cast<std::size_t>(photo)]);
            outcome.panoramas.push_back(std::move(made));
        }
        for (const int photo : m_leftOut)
            outcome.result.leftOut.push_back(DisplayName(m_photos[static_cast<std::size_t>(photo)]));
        return outcome;
    }

    // Runs the stage's tool; the reason when it did not end normally.
    StageOutcome RunTool(const ToolStage& stage)
    {
        const std::string& tool = stage.Name();
        const std::string logPath = File(stage.group, tool + ".log");
        std::vector<std::string> arguments{m_options.toolFolder + "/" + tool};
        for (std::string& argument : stage.arguments())
            arguments.push_back(std::move(argument));
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = m_host.Run(arguments, logPath, m_timeout, m_addressSpaceLimit);
        LogTime(tool, started);
        m_lastOutput.clear();
        m_host.Files().ReadRegularFile(logPath, kMaxToolFileBytes, m_lastOutput);
        m_lastTool = tool;
        switch (outcome.end) {
        case platform::ProcessEnd::Exited:
            if (outcome.exitStatus == 0 || !stage.exitStatusCounts)
                return std::nullopt;
            if (const auto photo = ImageUnlikeTheFirst(m_lastOutput, stage.group.inputs))
                return Ended(protocol::Reason::PhotoDiffers, tool, "photos of different kinds",
                             DisplayName(PhotoOf(stage.group, static_cast<int>(*photo))));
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
    // The bar's shares, measured on four photos of 1600 x 1200: registration takes a quarter of
    // the time, optimising a sixth, remapping and blending the rest.
    // Saving takes the last steps; 100 is the application's own word, once the stitcher has ended.
    static constexpr int kStitchingShare = 97;
    static constexpr int kRegistrationShare = 25;
    static constexpr int kProjectShare = 2;
    static constexpr int kOptimiseShare = 14;
    static constexpr int kCanvasShare = 2;
    static constexpr int kRenderShare
        = kStitchingShare - kRegistrationShare - kProjectShare - kOptimiseShare - kCanvasShare;

    std::string File(const Group& group, const std::string& name) const { return m_work + "/" + group.prefix + name; }

    const std::string& PhotoOf(const Group& group, int place) const
    {
        return m_photos[static_cast<std::size_t>(group.photos[static_cast<std::size_t>(place)])];
    }

    void LogTime(const std::string& stage, std::chrono::steady_clock::time_point started)
    {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        char line[96];
        std::snprintf(line, sizeof line, "%s: %.1f s\n", stage.c_str(), took.count());
        m_log += line;
    }

    // The stages that make one group's panorama, their shares scaled by `weight`.
    Stages GroupStages(Group& group, double weight)
    {
        const auto share = [weight](int full) { return static_cast<int>(full * weight); };
        const std::string project = File(group, "project.pto");
        const std::string geometric = File(group, "geometric.pto");
        const std::string photometric = File(group, "photometric.pto");
        const std::string aligned = File(group, "aligned.pto");
        const std::string final = File(group, "final.pto");
        Stages stages;
        stages.push_back(std::make_unique<InProcessStage>(
            "project", share(kProjectShare), [this, &group](const StageRun& run) { return WriteProject(group, run); },
            [] { return StageOutcome(); }));
        const auto tool = [&](const char* name, ToolStage::Arguments arguments, ToolStage::Checker check,
                              int stageShare, bool exitStatusCounts = true) {
            stages.push_back(std::make_unique<ToolStage>(*this, group, name, std::move(arguments), std::move(check),
                                                         stageShare, exitStatusCounts));
        };
        const auto fixed = [](std::vector<std::string> arguments) { return [arguments] { return arguments; }; };
        // The optimiser chooses the projection by the field: rectilinear, cylindrical past 120
        // degrees (a full circle is made equirectangular below).
        tool("autooptimiser", fixed({"-a", "-l", "-s", "-o", geometric, project}),
             [this, &group, geometric] { return CheckProject(group, geometric, "autooptimiser"); },
             share(kOptimiseShare / 2));
        // A field of view that is a guess is fitted too, with the barrel distortion that goes with
        // it: Hugin's own rule fits it only for panoramas of 150 degrees and more, and a wrong guess
        // leaves lines broken where the photos meet.
        std::string optimised = geometric;
        if (const std::string guessed = GuessedLensVariables(group); !guessed.empty()) {
            const std::string fitting = File(group, "fitting.pto");
            optimised = File(group, "fitted.pto");
            tool("pto_var", fixed({"--opt=r,p,y,!r0,!p0,!y0," + guessed, "-o", fitting, geometric}),
                 [this, &group, fitting] { return CheckProject(group, fitting, "pto_var"); }, 0);
            tool("autooptimiser", fixed({"-n", "-l", "-s", "-o", optimised, fitting}),
                 [this, &group, optimised, geometric] { return CheckFitted(group, optimised, geometric); }, 0);
        }
        // Exposure, white balance and vignetting, the first photo the reference; the response stays
        // the standard curve the render uses (the model's own curves are not ours to carry).
        tool("pto_var", fixed({"--opt=Eev,!Eev0,Er,!Er0,Eb,!Eb0,Vb,Vc,Vd", "-o", photometric, optimised}),
             [this, &group, photometric] { return CheckProject(group, photometric, "pto_var"); }, 0);
        tool("vig_optimize", fixed({"-o", aligned, photometric}),
             [this, &group, aligned] { return CheckProject(group, aligned, "vig_optimize"); },
             share(kOptimiseShare - kOptimiseShare / 2));
        // checkpto exits 1 for photos in separate groups; its report says which.
        tool("checkpto", fixed({aligned}), [this, &group, aligned] { return CheckAlignedClosely(group, aligned); }, 0,
             false);
        tool("pano_modify", [&group, final, aligned] { return CanvasArguments(group, final, aligned); },
             [this, &group, final] { return CheckCanvas(group, final); }, share(kCanvasShare));
        stages.push_back(std::make_unique<InProcessStage>(
            "render", share(kRenderShare), [this, &group](const StageRun& run) { return RenderPanorama(group, run); },
            [this, &group] { return CheckPanorama(group); }));
        return stages;
    }

    // Finds which photos overlap, in this process.
    StageOutcome Register(const StageRun& run)
    {
        m_lastTool = "register";
        m_lastOutput.clear();
        stitching::RegistrationOptions options;
        options.stop = &run.StopFlag();
        options.progress = [&run](double done) { run.Progress(done); };
        const auto started = std::chrono::steady_clock::now();
        m_registration = m_host.Register(m_photos, options);
        LogTime(m_lastTool, started);
        switch (m_registration.status) {
        case stitching::RegistrationStatus::kDone: break;
        case stitching::RegistrationStatus::kStopped: return Ended(protocol::Reason::Stopped, m_lastTool, "stopped");
        case stitching::RegistrationStatus::kUnreadable:
            if (m_registration.photo >= 0 && static_cast<std::size_t>(m_registration.photo) < m_photos.size())
                return Unreadable(m_registration.photo);
            return FailedOrDiskFull(m_lastTool);
        }
        if (m_registration.photos.size() != m_photos.size() || m_registration.graph.PhotoCount() != static_cast<int>(m_photos.size()))
            return FailedOrDiskFull(m_lastTool);
        return std::nullopt;
    }

    // The photos fall into groups; one that overlaps no other is left out. Then what the job will
    // need is known: better to say it cannot be had now than after minutes of work.
    StageOutcome CheckRegistered()
    {
        const auto groups = m_registration.graph.Groups();
        for (const auto& photos : groups) {
            if (photos.size() < 2) {
                m_leftOut.push_back(photos.front());
                m_log += "overlaps no other photo: " + m_photos[static_cast<std::size_t>(photos.front())] + "\n";
                continue;
            }
            Group& group = m_groups.emplace_back();
            group.photos = photos;
        }
        if (m_groups.empty())
            return NoOverlap(FirstSeparatedPair(groups, static_cast<int>(m_photos.size())).value_or(std::pair(0, 1)));
        // One panorama keeps the names of the files a single job has always had.
        if (m_groups.size() > 1) {
            for (std::size_t i = 0; i < m_groups.size(); ++i)
                m_groups[i].prefix = std::to_string(i + 1) + "-";
        }

        const auto pixelsOf = [this](std::size_t photo) {
            return static_cast<double>(m_registration.photos[photo].width) * m_registration.photos[photo].height;
        };
        double pixels = 0;  // of the photos in panoramas
        double largestGroup = 0;
        double copyBytes = 0;
        for (const Group& group : m_groups) {
            double groupPixels = 0;
            for (const int photo : group.photos) {
                const auto index = static_cast<std::size_t>(photo);
                groupPixels += pixelsOf(index);
                if (!ToolsReadAsStored(m_photos[index], m_registration.photos[index]))
                    copyBytes += 3 * pixelsOf(index);
            }
            pixels += groupPixels;
            largestGroup = std::max(largestGroup, groupPixels);
        }
        m_timeout = TimeoutFor(largestGroup / 1e6);
        const double memoryNeeded = kToolBaseBytes + kToolBytesPerPixel * largestGroup;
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

        // The panoramas need about this much, and the copies Hugin's tools read.
        const auto needed = static_cast<std::uint64_t>(pixels * kDiskBytesPerPixel + copyBytes);
        if (m_host.FreeBytes(m_work) < needed + kLowDiskBytes) {
            m_log += "free space below the " + std::to_string(needed >> 20) + " MiB the job needs\n";
            return protocol::StitchResult{protocol::Reason::DiskFull, {}, {}};
        }
        return std::nullopt;
    }

    // The group's project, as Hugin's tools are to read it: each photo by its own path where the
    // tools read it as the project describes it, else as an upright copy in the private folder.
    StageOutcome WriteProject(Group& group, const StageRun& run)
    {
        m_lastTool = "project";
        m_lastOutput.clear();
        std::vector<stitching::ProjectPhoto> photos;
        for (std::size_t place = 0; place < group.photos.size(); ++place) {
            const auto index = static_cast<std::size_t>(group.photos[place]);
            const std::string& path = m_photos[index];
            const stitching::PhotoInfo& info = m_registration.photos[index];
            std::string input = path;
            if (!ToolsReadAsStored(path, info)) {
                input = m_work + "/photo-" + std::to_string(index + 1) + ".tif";
                const stitching::UprightCopy copy = m_host.MakeUprightCopy(path);
                using Outcome = stitching::UprightCopy::Outcome;
                if (copy.outcome == Outcome::kStopped)
                    return Ended(protocol::Reason::Stopped, m_lastTool, "stopped");
                if (copy.outcome == Outcome::kUnreadable)
                    return Unreadable(static_cast<int>(index));
                if (copy.outcome != Outcome::kMade || !m_host.Files().ReplaceWhole(input, copy.tiff)) {
                    m_log += "cannot put " + path + " into the work folder\n";
                    return FailedOrDiskFull(m_lastTool, "could not write a copy of a photo");
                }
                m_log += "the tools see " + path + " as " + input + "\n";
            }
            const auto fieldOfView = stitching::FieldOfView(info);
            const double assumed = stitching::DefaultFieldOfView(info.width, info.height);
            if (!fieldOfView)
                m_log += "no focal length in " + path + ": taken as " + std::to_string(std::lround(assumed))
                    + " degrees across\n";
            photos.push_back({input, info.width, info.height, fieldOfView.value_or(assumed)});
            group.inputs.push_back(std::move(input));
            run.Progress(static_cast<double>(place + 1) / group.photos.size());
        }
        const std::string text = stitching::ProjectText(photos, m_registration.graph.Among(group.photos));
        if (!m_host.Files().ReplaceWhole(File(group, "project.pto"), text))
            return FailedOrDiskFull(m_lastTool, "could not write the project");
        group.project = ParseProject(text).value_or(ProjectFacts());
        return std::nullopt;
    }

    // The project at `path`, when it names every photo of the group as the tools were given it, in
    // order. Projects lie in the work folder and name the files beside them relative to it.
    std::optional<ProjectFacts> ReadProject(const Group& group, const std::string& path) const
    {
        std::string text;
        if (!m_host.Files().ReadRegularFile(path, kMaxToolFileBytes, text))
            return std::nullopt;
        auto project = ParseProject(text);
        if (!project || project->images.size() != group.inputs.size())
            return std::nullopt;
        for (std::size_t i = 0; i < group.inputs.size(); ++i) {
            const std::string& image = project->images[i];
            if (image != group.inputs[i] && (image.starts_with('/') || m_work + "/" + image != group.inputs[i]))
                return std::nullopt;
        }
        return project;
    }

    StageOutcome CheckProject(Group& group, const std::string& path, const std::string& tool)
    {
        auto project = ReadProject(group, path);
        if (!project)
            return FailedOrDiskFull(tool);
        group.project = std::move(*project);
        return std::nullopt;
    }

    // pto_var's names of the field of view and barrel of each of the group's photos whose EXIF
    // tells no focal length, comma-separated; empty when every photo's is known.
    std::string GuessedLensVariables(const Group& group) const
    {
        std::string variables;
        for (std::size_t i = 0; i < group.photos.size(); ++i) {
            if (stitching::FieldOfView(m_registration.photos[static_cast<std::size_t>(group.photos[i])]))
                continue;
            const std::string photo = std::to_string(i);
            variables += (variables.empty() ? "v" : ",v") + photo + ",b" + photo;
        }
        return variables;
    }

    // The fitted project at `path`, or the guess it started from (`guess`) put in its place when
    // the fit is implausible: a field of view under a degree or a strong barrel, as Hugin's own
    // check reads a fit that ran away.
    StageOutcome CheckFitted(Group& group, const std::string& path, const std::string& guess)
    {
        std::string text;
        if (!m_host.Files().ReadRegularFile(path, kMaxToolFileBytes, text))
            return FailedOrDiskFull("autooptimiser");
        const auto fitted = stitching::ReadProject(text).project;
        const bool plausible = fitted && std::all_of(fitted->photos.begin(), fitted->photos.end(), [](const auto& photo) {
            return photo.fieldOfView >= 1 && photo.fieldOfView < 170 && std::abs(photo.b) <= 0.2;
        });
        if (!plausible) {
            m_log += "the fitted fields of view are implausible: the guess is kept\n";
            std::string guessText;
            if (!m_host.Files().ReadRegularFile(guess, kMaxToolFileBytes, guessText) || !m_host.Files().ReplaceWhole(path, guessText))
                return FailedOrDiskFull("autooptimiser");
        }
        return CheckProject(group, path, "autooptimiser");
    }

    // pano_modify's: the canvas, crop and exposure chosen for the photos; a full circle equirectangular,
    // turned so that it is cut open where one photo sees alone.
    static std::vector<std::string> CanvasArguments(const Group& group, const std::string& final,
                                                    const std::string& aligned)
    {
        std::vector<std::string> arguments;
        if (group.ringCut) {
            char turn[64];
            std::snprintf(turn, sizeof turn, "--rotate=%.3f,0,0", 180.0 - *group.ringCut);
            arguments.emplace_back(turn);
            arguments.emplace_back("--projection=2");  // equirectangular, as viewers of full circles expect
        }
        // The output exposure is the photos' mean, as Hugin's assistant sets it: a panorama as
        // bright as its photos, not as its first.
        for (const char* argument : {"--canvas=AUTO", "--crop=AUTO", "--output-exposure=AUTO", "-o"})
            arguments.emplace_back(argument);
        arguments.push_back(final);
        arguments.push_back(aligned);
        return arguments;
    }

    // checkpto's report on the aligned project: connected, and by control points that fit. A few
    // false matches join photos that do not overlap at a mean error no real overlap has. Then
    // whether the photos close a full circle.
    StageOutcome CheckAlignedClosely(Group& group, const std::string& aligned)
    {
        group.check = ParseCheckReport(m_lastOutput);
        const auto count = static_cast<int>(group.photos.size());
        if (!group.check.connected || group.project.controlPoints.empty()) {
            auto pair = FirstSeparatedPair(group.check.groups, count);
            return NoOverlap(group, pair.value_or(WeakestNeighbours(group.project.controlPoints, count)));
        }
        if (!group.check.meanError)
            return FailedOrDiskFull("checkpto");
        const double limit = m_options.maxMeanErrorPerDiagonal * group.project.largestPhotoDiagonal;
        if (*group.check.meanError > limit) {
            m_log += "mean control point error " + std::to_string(*group.check.meanError) + " px above "
                + std::to_string(limit) + " px: false matches\n";
            return NoOverlap(group, WeakestNeighbours(group.project.controlPoints, count));
        }
        std::string text;
        if (m_host.Files().ReadRegularFile(aligned, kMaxToolFileBytes, text)) {
            if (const auto project = stitching::ReadProject(text).project)
                group.ringCut = stitching::RingCut(*project);
        }
        if (group.ringCut)
            m_log += "a full circle, cut open at yaw " + std::to_string(*group.ringCut) + " degrees\n";
        return std::nullopt;
    }

    // A canvas of gigapixels, or of a full turn the photos do not close, is junk from false
    // matches, not a panorama.
    StageOutcome CheckCanvas(Group& group, const std::string& final)
    {
        const auto aligned = group.project;
        if (auto failed = CheckProject(group, final, "pano_modify"))
            return failed;
        const ProjectFacts& project = group.project;
        group.width = project.cropRight - project.cropLeft;
        group.height = project.cropBottom - project.cropTop;
        const int width = group.width;
        const int height = group.height;
        if (width <= 0 || height <= 0 || width > kMaxPanoramaSide || height > kMaxPanoramaSide
            || static_cast<double>(width) * height > kMaxPanoramaPixels
            || (project.fieldOfView >= 360.0 && !group.ringCut)) {
            m_log += "implausible panorama of " + std::to_string(width) + " x " + std::to_string(height)
                + " px, " + std::to_string(project.fieldOfView) + " degrees\n";
            return NoOverlap(group, WeakestNeighbours(aligned.controlPoints, static_cast<int>(group.photos.size())));
        }
        return std::nullopt;
    }

    // Draws the group's final project into its panorama in this process.
    StageOutcome RenderPanorama(Group& group, const StageRun& run)
    {
        m_lastTool = "render";
        m_lastOutput.clear();
        std::string text;
        if (!m_host.Files().ReadRegularFile(File(group, "final.pto"), kMaxToolFileBytes, text))
            return FailedOrDiskFull(m_lastTool);
        // The job's first panorama is the one kept.
        if (!m_options.keepProjectAt.empty() && &group == &m_groups.front()
            && !m_host.Files().ReplaceWhole(m_options.keepProjectAt, text))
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
        std::vector<std::string> photos;
        for (const int photo : group.photos)
            photos.push_back(m_photos[static_cast<std::size_t>(photo)]);
        const auto started = std::chrono::steady_clock::now();
        const stitching::RenderResult rendered = m_host.Render(*reading.project, photos, settings);
        LogTime(m_lastTool, started);
        m_lastOutput = rendered.detail.empty() ? std::string() : rendered.detail + "\n";
        using Outcome = stitching::RenderResult::Outcome;
        switch (rendered.outcome) {
        case Outcome::kDone: break;
        case Outcome::kStopped: return Ended(protocol::Reason::Stopped, m_lastTool, "stopped");
        case Outcome::kPhotoUnreadable:
            if (rendered.photo >= 0 && static_cast<std::size_t>(rendered.photo) < photos.size())
                return Unreadable(group.photos[static_cast<std::size_t>(rendered.photo)]);
            return FailedOrDiskFull(m_lastTool);
        case Outcome::kFailed: return FailedOrDiskFull(m_lastTool);
        }
        if (!m_host.Files().ReplaceWhole(File(group, protocol::kPanoramaFileName), rendered.jpeg))
            return FailedOrDiskFull(m_lastTool, "could not write the panorama");
        return std::nullopt;
    }

    // The render's JPEG, written whole, of the crop's size. It is not decoded again: this process
    // encoded it, and a full decode of a large panorama costs a tenth of the job.
    StageOutcome CheckPanorama(const Group& group)
    {
        std::string start;
        platform::FileStamp stamp;
        if (!m_host.Files().ReadFileStart(File(group, protocol::kPanoramaFileName), kPanoramaHeaderBytes, start, stamp))
            return FailedOrDiskFull("render");
        const codecs::JpegHeader header = codecs::ScanJpegHeader(start);
        if (header.width != group.width || header.height != group.height)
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

    protocol::StitchResult Unreadable(int photo)
    {
        const auto& path = m_photos[static_cast<std::size_t>(photo)];
        m_log += m_lastTool + ": could not read " + path + "\n" + Tail(m_lastOutput);
        return {protocol::Reason::PhotoUnreadable, DisplayName(path), {}};
    }

    // Photos `pair` of the job.
    protocol::StitchResult NoOverlap(std::pair<int, int> pair)
    {
        m_log += Tail(m_lastOutput);
        return {protocol::Reason::NoOverlap, DisplayName(m_photos[static_cast<std::size_t>(pair.first)]),
                DisplayName(m_photos[static_cast<std::size_t>(pair.second)])};
    }

    // Photos `pair` of the group.
    protocol::StitchResult NoOverlap(const Group& group, std::pair<int, int> pair)
    {
        return NoOverlap({group.photos[static_cast<std::size_t>(pair.first)],
                          group.photos[static_cast<std::size_t>(pair.second)]});
    }

    // Two minutes plus half a minute a megapixel: far beyond what a healthy stage takes.
    static std::chrono::milliseconds TimeoutFor(double megapixels)
    {
        return std::chrono::minutes(2) + std::chrono::milliseconds(static_cast<long long>(megapixels * 30000));
    }

    const std::vector<std::string>& m_photos;
    std::string m_work;
    const StitchOptions& m_options;
    StitchHost& m_host;
    std::string& m_log;
    std::chrono::milliseconds m_timeout = std::chrono::minutes(2);
    std::uint64_t m_addressSpaceLimit = 0;
    std::string m_lastOutput;
    std::string m_lastTool;
    stitching::Registration m_registration;
    std::vector<Group> m_groups;  // filled once, before any stage holds one
    std::vector<int> m_leftOut;  // photos that overlap no other
};

StageOutcome ToolStage::Run(const StageRun&)
{
    return m_pipeline.RunTool(*this);
}

}  // namespace

StitchOutcome Stitch(const std::vector<std::string>& photos, const std::string& workFolder,
                     const StitchOptions& options, StitchHost& host, std::string& log)
{
    if (photos.size() < 2)
        return {{protocol::Reason::TooFewPhotos, {}, {}}, {}};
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
