// How long measuring a job's first image takes, and how much memory it needs, next to a plain
// full-size libjpeg decode into one buffer (what a kit that keeps the picture would do).
//
//   build/bench/imaging_bench                       every case
//   build/bench/imaging_bench --benchmark_filter=6000x4000
//
// Peak memory is measured in a fresh child process per case: the growth of its VmHWM over what it
// had before the decode, so the figure holds no allocator or library start-up.
#include "imaging/ImageFile.h"
#include "tests/support/SamplePictures.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool LoadWithKit(const fs::path& path)
{
    imaging::ImageFile image;
    const bool loaded = image.Load(path.wstring(), imaging::kFormatJpeg);
    benchmark::DoNotOptimize(image.GetWidth());
    image.Destroy();
    return loaded;
}

// libjpeg's defaults, RGB out, every row into one buffer that lives until the end.
bool DecodeFullSize(const fs::path& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    jpeg_decompress_struct decoder {};
    jpeg_error_mgr errors {};
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_stdio_src(&decoder, file);
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    const size_t stride = static_cast<size_t>(decoder.output_width) * decoder.output_components;
    std::vector<JSAMPLE> pixels(stride * decoder.output_height);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = pixels.data() + stride * decoder.output_scanline;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    std::fclose(file);
    benchmark::DoNotOptimize(pixels.data());
    return true;
}

bool Run(const std::string& operation, const fs::path& path)
{
    return operation == "kit" ? LoadWithKit(path) : DecodeFullSize(path);
}

long HighWaterMarkKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// In the child: prints the growth of the peak resident size over the decode, in KiB.
int MeasurePeak(const std::string& operation, const fs::path& path)
{
    const long before = HighWaterMarkKiB();
    if (!Run(operation, path))
        return 1;
    std::printf("%ld %ld\n", HighWaterMarkKiB() - before, before);
    return 0;
}

struct Peak {
    double extraMiB = -1;
    double baselineMiB = -1;
};

Peak PeakInChild(const std::string& operation, const fs::path& path)
{
    static std::map<std::string, Peak> measured;
    const std::string key = operation + " " + path.string();
    if (const auto it = measured.find(key); it != measured.end())
        return it->second;

    int channel[2];
    if (pipe(channel) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string flag = "--peak";
    std::string op = operation;
    std::string file = path.string();
    char* argv[] = { self.data(), flag.data(), op.data(), file.data(), nullptr };
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    Peak peak;
    char text[64] = {};
    if (spawned) {
        const ssize_t size = read(channel[0], text, sizeof text - 1);
        int status = 0;
        waitpid(pid, &status, 0);
        long extra = 0;
        long baseline = 0;
        if (size > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0
            && std::sscanf(text, "%ld %ld", &extra, &baseline) == 2)
            peak = { extra / 1024.0, baseline / 1024.0 };
    }
    close(channel[0]);
    measured[key] = peak;
    return peak;
}

fs::path g_folder;

fs::path Sample(int width, int height, bool progressive)
{
    return g_folder
        / (std::to_string(width) + "x" + std::to_string(height) + (progressive ? "-progressive" : "")
            + ".jpg");
}

void MakeSample(int width, int height, bool progressive)
{
    const std::string bytes = samples::EncodeJpeg(samples::Photo(width, height), {.progressive = progressive, .quality = 92});
    std::ofstream(Sample(width, height, progressive), std::ios::binary) << bytes;
}

void Decode(benchmark::State& state, const std::string& operation, int width, int height, bool progressive)
{
    const fs::path path = Sample(width, height, progressive);
    for (auto _ : state) {
        if (!Run(operation, path))
            state.SkipWithError("decode failed");
    }
    const Peak peak = PeakInChild(operation, path);
    state.counters["extra_peak_MiB"] = peak.extraMiB;
    state.counters["baseline_MiB"] = peak.baselineMiB;
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
}

// Keeps each case's times so the end can say how much faster the kit is. CPU time is the steadier
// figure on a machine that is busy with other work. With --benchmark_repetitions the runs of one
// case share its name, so the ratio is taken from their medians; a single run stands for itself.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            Times& times = m_times[run.run_name.str()];
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    times = { run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), times.runs, true };
            } else if (++times.runs, !times.median) {
                times.real = run.GetAdjustedRealTime();
                times.cpu = run.GetAdjustedCPUTime();
            }
        }
    }
    void PrintRatios() const
    {
        for (const auto& [name, kit] : m_times) {
            const std::string prefix = "kit/";
            if (name.rfind(prefix, 0) != 0)
                continue;
            const auto full = m_times.find("full/" + name.substr(prefix.size()));
            if (full == m_times.end() || !kit.Valid() || !full->second.Valid())
                continue;
            std::printf("%-40s kit is %.1f times faster than the full decode (CPU time %.1f times)%s\n",
                name.c_str() + prefix.size(), full->second.real / kit.real, full->second.cpu / kit.cpu,
                kit.median ? ", from the medians" : "");
        }
    }

private:
    struct Times {
        double real = 0;
        double cpu = 0;
        int runs = 0; // repetitions reported one by one
        bool median = false;
        // Several repetitions without their median (filtered out of the report) give no one figure.
        bool Valid() const { return real > 0 && cpu > 0 && (median || runs == 1); }
    };
    std::map<std::string, Times> m_times;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0)
        return MeasurePeak(argv[2], argv[3]);

    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/vistaloom-imaging-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    g_folder = pattern;

    struct Size {
        int width;
        int height;
        bool progressive;
    };
    // 24 megapixels, then four times that to show the kit's memory does not grow with the picture.
    const Size sizes[] = { { 6000, 4000, false }, { 6000, 4000, true }, { 12000, 8000, false } };
    for (const Size& size : sizes) {
        MakeSample(size.width, size.height, size.progressive);
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height)
            + (size.progressive ? "/progressive" : "/baseline");
        for (const char* operation : { "kit", "full" }) {
            benchmark::RegisterBenchmark((std::string(operation) + "/" + name).c_str(), Decode, operation,
                size.width, size.height, size.progressive)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    fs::remove_all(g_folder);
    return 0;
}
