// Thumbnails of a folder of 200 photos of 12 MP, without and with EXIF thumbnails: the thumbnail
// service against the desktop's own thumbnailer (gdk-pixbuf-thumbnailer, one process per photo,
// as many at once as the service has threads), then the service again from its cache. Prints the
// time until the first screenful (12) and until all are in, the processor time spent (which a busy
// machine disturbs less than the wall clock), and the ratios, from one run.
//
//   build/bench/thumbnail_bench [threads]
//
// The photos are made once into $TMPDIR/vistaloom-thumbnail-bench (about 1.2 GB; a few minutes)
// and reused by later runs.
#include "tests/support/SamplePictures.h"
#include "thumbnails/ThumbnailService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kPhotos = 200;
constexpr int kScreenful = 12;
constexpr int kSize = 128;
// Bump when the photos change, so that old ones are made again.
constexpr const char* kSetVersion = "2";

struct Times {
    double screenfulMs = 0;
    double allMs = 0;
    double cpuMs = 0;  // processor time of every thread or process involved, all photos
};

// Processor time (user and system) of this process, or of its waited-for children.
double CpuMs(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    const auto ms
        = [](const timeval& time) { return double(time.tv_sec) * 1e3 + double(time.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::vector<fs::path> Names(const fs::path& folder)
{
    std::vector<fs::path> paths;
    for (int i = 0; i < kPhotos; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo%03d.jpg", i);
        paths.push_back(folder / name);
    }
    return paths;
}

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The photos of one set, made when missing. `exif`: the same photos, each with the usual
// 160 x 120 EXIF thumbnail put in.
std::vector<fs::path> PhotoSet(const fs::path& root, bool exif)
{
    const fs::path folder = root / (exif ? "exif" : "plain");
    const fs::path marker = folder / (std::string(".complete-") + kSetVersion);
    const std::vector<fs::path> paths = Names(folder);
    if (fs::exists(marker))
        return paths;
    const std::vector<fs::path> plain = exif ? PhotoSet(root, false) : paths;
    std::fprintf(stderr, "making %d photos in %s...\n", kPhotos, folder.c_str());
    fs::create_directories(folder);
    for (int i = 0; i < kPhotos; ++i) {
        samples::Picture picture = samples::Sized(4000, 3000);
        picture.noise = true;
        picture.seed = static_cast<unsigned>(i + 1);
        std::string bytes;
        if (exif) {
            samples::Picture thumbnail = samples::Sized(160, 120);
            thumbnail.noise = true;
            thumbnail.seed = picture.seed;
            bytes = samples::AddExif(Slurp(plain[std::size_t(i)]), {.orientation = 1, .exifThumbnail = thumbnail});
        } else {
            bytes = samples::EncodeJpeg(picture, {.quality = 90});
        }
        std::ofstream(paths[std::size_t(i)], std::ios::binary) << bytes;
    }
    std::ofstream(marker) << "done\n";
    return paths;
}

// Reads every photo once, so that both contenders find them in the page cache.
void Warm(const std::vector<fs::path>& paths)
{
    std::vector<char> buffer(1 << 20);
    for (const fs::path& path : paths) {
        std::ifstream in(path, std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())))
            ;
    }
}

Times RunService(const std::vector<fs::path>& paths, const QString& cacheRoot, int threads)
{
    thumbnails::ThumbnailOptions options;
    options.cacheRoot = cacheRoot;
    options.threads = threads;
    options.size = kSize;
    thumbnails::ThumbnailService service(options);
    QList<QByteArray> requested;
    for (const fs::path& path : paths)
        requested.append(QByteArray::fromStdString(path.string()));
    const QList<QByteArray> screenful = requested.mid(0, kScreenful);

    Times times;
    int delivered = 0, screenfulLeft = kScreenful, empty = 0;
    QElapsedTimer clock;
    QObject::connect(&service, &thumbnails::ThumbnailService::thumbnailReady,
                     [&](const QByteArray& path, const QImage& image) {
                         ++delivered;
                         empty += image.isNull() ? 1 : 0;
                         if (screenful.contains(path) && --screenfulLeft == 0)
                             times.screenfulMs = double(clock.nsecsElapsed()) / 1e6;
                     });
    const double cpu = CpuMs(RUSAGE_SELF);
    clock.start();
    service.Request(requested);
    while (delivered < int(paths.size()))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    times.allMs = double(clock.nsecsElapsed()) / 1e6;
    times.cpuMs = CpuMs(RUSAGE_SELF) - cpu;
    if (empty != 0)
        std::fprintf(stderr, "warning: %d photos gave no thumbnail\n", empty);
    return times;
}

// gdk-pixbuf-thumbnailer over the same photos in the same order, `threads` processes at a time.
Times RunDesktopThumbnailer(const std::vector<fs::path>& paths, int threads, const fs::path& output)
{
    Times times;
    std::map<pid_t, std::size_t> running;
    std::size_t next = 0, done = 0;
    std::vector<bool> finished(paths.size());
    int failures = 0;
    QElapsedTimer clock;
    const double cpu = CpuMs(RUSAGE_CHILDREN);
    clock.start();
    while (done < paths.size()) {
        while (next < paths.size() && running.size() < std::size_t(threads)) {
            const std::string size = std::to_string(kSize);
            const std::string target = (output / (std::to_string(next) + ".png")).string();
            const std::string source = paths[next].string();
            const char* argv[]
                = {"gdk-pixbuf-thumbnailer", "-s", size.c_str(), source.c_str(), target.c_str(), nullptr};
            pid_t pid = 0;
            if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
                std::fprintf(stderr,
                             "gdk-pixbuf-thumbnailer cannot be started (Debian libgdk-pixbuf2.0-bin)\n");
                std::exit(1);
            }
            running[pid] = next++;
        }
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0)
            break;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failures;
        finished[running[pid]] = true;
        running.erase(pid);
        ++done;
        if (times.screenfulMs == 0
            && std::all_of(finished.begin(), finished.begin() + kScreenful, [](bool f) { return f; }))
            times.screenfulMs = double(clock.nsecsElapsed()) / 1e6;
    }
    times.allMs = double(clock.nsecsElapsed()) / 1e6;
    times.cpuMs = CpuMs(RUSAGE_CHILDREN) - cpu;
    if (failures != 0)
        std::fprintf(stderr, "warning: gdk-pixbuf-thumbnailer failed %d times\n", failures);
    return times;
}

void Report(const char* name, const Times& service, const Times& desktop, const Times& cached)
{
    std::printf("%-20s %12s %14s %14s\n", name, "first 12", "all 200", "processor");
    for (const auto& [label, times] :
         {std::pair{"gdk-pixbuf", desktop}, {"service", service}, {"service, cached", cached}})
        std::printf("  %-18s %9.0f ms %11.0f ms %11.0f ms\n", label, times.screenfulMs, times.allMs,
                    times.cpuMs);
    std::printf("  all: %.2fx gdk-pixbuf's time, %.2fx its processor time (goal <= 0.5x)\n"
                "  first 12: %.0f ms (goal < 300 ms); cached, all: %.0f ms (goal < 100 ms)\n\n",
                service.allMs / desktop.allMs, service.cpuMs / desktop.cpuMs, service.screenfulMs,
                cached.allMs);
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int threads = argc > 1 ? std::max(1, std::atoi(argv[1])) : std::max(1, QThread::idealThreadCount());
    const fs::path root = fs::temp_directory_path() / "vistaloom-thumbnail-bench";
    std::printf("%d photos of 4000 x 3000, thumbnails of %d pixels, %d threads\n\n", kPhotos, kSize, threads);

    for (const bool exif : {false, true}) {
        const std::vector<fs::path> paths = PhotoSet(root, exif);
        Warm(paths);
        QTemporaryDir cache, output;
        const Times desktop = RunDesktopThumbnailer(paths, threads, output.path().toStdString());
        // As ~/.cache/thumbnails: the cache lies in a folder of the user's own, which the cache
        // requires (one in /tmp itself, which others may write to, is never written).
        const QString root = cache.path() + "/thumbnails";
        const Times service = RunService(paths, root, threads);
        const Times cached = RunService(paths, root, threads);
        Report(exif ? "with EXIF thumbnails" : "no EXIF thumbnails", service, desktop, cached);
    }
    return 0;
}
