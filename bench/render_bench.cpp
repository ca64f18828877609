// The render stage against nona + verdandi on the same optimised project, side by side in one run:
//   render_bench PROJECT.pto [OUTPUT_FOLDER]
// (for example the one Quiltwise keeps with QUILTWISE_KEEP_PROJECT). Prints both wall times, each
// with its file written, their ratio (goal: at most 0.3, better 0.2, at 4 x 4000 x 3000), and both
// sides' peak resident memory, the render's against its bound of 16 bytes a panorama pixel plus
// 150 MB. Photo paths in the project are taken as they are, or relative to its folder. Both
// panoramas stay in OUTPUT_FOLDER, by default a new folder in the temporary folder.
#include "platform/FileStore.h"
#include "stitching/ProjectReader.h"
#include "stitching/Renderer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: render_bench PROJECT.pto [OUTPUT_FOLDER]\n");
        return 2;
    }
    const std::filesystem::path projectPath = std::filesystem::absolute(argv[1]);
    std::string text;
    if (!platform::RealFileStore().ReadRegularFile(projectPath, 16 << 20, text)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const auto reading = stitching::ReadProject(text);
    if (!reading.project) {
        std::fprintf(stderr, "cannot draw %s: %s\n", argv[1], reading.error.c_str());
        return 1;
    }
    std::vector<std::string> photos;
    for (const auto& photo : reading.project->photos) {
        const std::filesystem::path path(photo.path);
        photos.push_back(path.is_absolute() ? path.string() : (projectPath.parent_path() / path).string());
    }

    const std::filesystem::path work = argc == 3
        ? std::filesystem::absolute(argv[2])
        : std::filesystem::temp_directory_path() / ("render_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(work);

    // As Quiltwise's render stage: drawn, then the file written.
    const auto started = std::chrono::steady_clock::now();
    const auto result = stitching::Render(*reading.project, photos, {});
    if (result.outcome != stitching::RenderResult::Outcome::kDone) {
        std::fprintf(stderr, "render failed: %s\n", result.detail.c_str());
        return 1;
    }
    if (!platform::RealFileStore().ReplaceWhole((work / "ours.jpg").string(), result.jpeg)) {
        std::fprintf(stderr, "cannot write %s\n", (work / "ours.jpg").c_str());
        return 1;
    }
    const double render = Seconds(std::chrono::steady_clock::now() - started);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto& crop = reading.project->panorama.crop;
    const double pixels = static_cast<double>(crop.Width()) * crop.Height();
    const double peak = usage.ru_maxrss * 1024.0;
    const double bound = 16 * pixels + 150e6;

    // Hugin's way, as Quiltwise ran it before, under GNU time: a child forked from this process
    // would count this process's peak as its own.
    const std::string peakFile = (work / "tools.peak").string();
    const std::string tools = "cd '" + projectPath.parent_path().string() + "' && /usr/bin/nona -m TIFF_m -z NONE -o '"
        + (work / "layer").string() + "' '" + projectPath.string() + "' > /dev/null && /usr/bin/verdandi --compression=92 --output='"
        + (work / "hugin.jpg").string() + "' '" + (work / "layer").string() + "'*.tif > /dev/null";
    const std::string timed = "/usr/bin/time -f %M -o '" + peakFile + "' sh -c \"" + tools + "\"";
    const auto hugin = std::chrono::steady_clock::now();
    const bool ran = std::system(timed.c_str()) == 0;
    const double theirs = Seconds(std::chrono::steady_clock::now() - hugin);
    std::string peakText;
    platform::RealFileStore().ReadRegularFile(peakFile, 64, peakText);
    const double toolsPeak = std::atof(peakText.c_str()) * 1024.0;  // the largest of the tools

    std::printf("panorama            %d x %d (%.1f Mpx) from %zu photos\n", crop.Width(), crop.Height(), pixels / 1e6,
                photos.size());
    std::printf("render stage        %.2f s\n", render);
    if (ran)
        std::printf("nona + verdandi     %.2f s, peak resident %.0f MB\nratio               %.2fx (goal: at most 0.3, better 0.2)\n",
                    theirs, toolsPeak / 1e6, render / theirs);
    else
        std::printf("nona + verdandi     did not run\n");
    std::printf("peak resident       %.0f MB, %s its bound of %.0f MB (16 B/px + 150 MB)\n", peak / 1e6,
                peak <= bound ? "within" : "OVER", bound / 1e6);
    std::printf("outputs             %s/ours.jpg, %s/hugin.jpg\n", work.c_str(), work.c_str());
    return 0;
}
