// The render stage against nona + verdandi on the same optimised project, side by side in one run:
//   render_bench PROJECT.pto
// (for example the one Quiltwise keeps with QUILTWISE_KEEP_PROJECT). Prints both wall times, their
// ratio, and the render's peak resident memory against its bound of 16 bytes a panorama pixel plus
// 150 MB. Photo paths in the project are taken as they are, or relative to its folder.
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_bench PROJECT.pto\n");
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

    const auto started = std::chrono::steady_clock::now();
    const auto result = stitching::Render(*reading.project, photos, {});
    const double render = Seconds(std::chrono::steady_clock::now() - started);
    if (result.outcome != stitching::RenderResult::Outcome::kDone) {
        std::fprintf(stderr, "render failed: %s\n", result.detail.c_str());
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto& crop = reading.project->panorama.crop;
    const double pixels = static_cast<double>(crop.Width()) * crop.Height();
    const double peak = usage.ru_maxrss * 1024.0;
    const double bound = 16 * pixels + 150e6;
    const std::filesystem::path work = std::filesystem::temp_directory_path() / ("render_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(work);
    platform::RealFileStore().ReplaceWhole((work / "ours.jpg").string(), result.jpeg);

    // Hugin's way, as Quiltwise ran it before.
    const auto hugin = std::chrono::steady_clock::now();
    const std::string nona = "cd '" + projectPath.parent_path().string() + "' && /usr/bin/nona -m TIFF_m -z NONE -o '"
        + (work / "layer").string() + "' '" + projectPath.string() + "' > /dev/null";
    const std::string verdandi = "/usr/bin/verdandi --compression=92 --output='" + (work / "hugin.jpg").string() + "' '"
        + (work / "layer").string() + "'*.tif > /dev/null";
    const bool ran = std::system(nona.c_str()) == 0 && std::system(verdandi.c_str()) == 0;
    const double theirs = Seconds(std::chrono::steady_clock::now() - hugin);

    std::printf("panorama            %d x %d (%.1f Mpx) from %zu photos\n", crop.Width(), crop.Height(), pixels / 1e6,
                photos.size());
    std::printf("render stage        %.2f s\n", render);
    if (ran)
        std::printf("nona + verdandi     %.2f s\nratio               %.2fx\n", theirs, render / theirs);
    else
        std::printf("nona + verdandi     did not run\n");
    std::printf("peak resident       %.0f MB (bound %.0f MB: 16 B/px + 150 MB)\n", peak / 1e6, bound / 1e6);
    std::printf("outputs             %s/ours.jpg, %s/hugin.jpg\n", work.c_str(), work.c_str());
    return 0;
}
