// The application's own share of a job: from OK in the picker to the stitcher's process started,
// for 10 photos of 24 MP (6000 x 4000). That is WriteJobFile (which decodes the first photo for its
// width) and ToolRunners::Start until its Start of Quiltwise has returned (platform::Launch returns once
// the child runs the new program). Budget: 50 ms. Anchor, measured in the same run: one bare start
// of the same stand-in stitcher, the floor of any job.
//
//   build/bench/app_share_bench
#include "app/JobFile.h"
#include "platform/Process.h"
#include "tests/support/SamplePictures.h"
#include "app/ToolRunner.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <utility>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The real process start, and the moment it returned for the stitcher.
class TimedProcesses : public platform::Processes {
public:
    int Start(const std::string& path) override
    {
        const int id = m_real.Start(path);
        if (path.ends_with("/Quiltwise")) {
            std::lock_guard lock(m_mutex);
            m_started = Clock::now();
            m_done = true;
            m_wake.notify_all();
        }
        return id;
    }
    bool Wait(int id, std::stop_token stop) override { return m_real.Wait(id, std::move(stop)); }

    // The next job's start of the stitcher.
    Clock::time_point WaitForStitcher()
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_done; });
        m_done = false;
        return m_started;
    }

private:
    platform::PosixProcesses m_real;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    Clock::time_point m_started;
};

struct Fixture {
    Fixture()
    {
        root = fs::temp_directory_path() / ("vistaloom-app-share-" + std::to_string(getpid()));
        fs::create_directories(root / "photos");
        fs::create_directories(root / "program");
        // The stand-in stitcher ends at once; no viewer, so the runner stops after it.
        fs::copy_file("/bin/true", root / "program" / "Quiltwise");
        std::ofstream(root / "photos" / "photo-01.jpg", std::ios::binary)
            << samples::EncodeJpeg(samples::Photo(6000, 4000), {.quality = 92});
        for (int i = 2; i <= 10; ++i) {
            const std::string name = std::string("photo-") + (i < 10 ? "0" : "") + std::to_string(i) + ".jpg";
            fs::copy_file(root / "photos" / "photo-01.jpg", root / "photos" / name);
            job.push_back((root / "photos" / name).wstring());
        }
        job.insert(job.begin(), (root / "photos" / "photo-01.jpg").wstring());
    }
    ~Fixture() { fs::remove_all(root); }

    fs::path root;
    StitchJob job;
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

void BM_OkToStitcherStarted(benchmark::State& state)
{
    auto& fixture = Shared();
    const std::wstring program = (fixture.root / "program").wstring();
    auto timed = std::make_unique<TimedProcesses>();
    TimedProcesses& processes = *timed;
    ToolRunners runners(std::move(timed));
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!WriteJobFile(fixture.job, program) || !runners.Start(program, [](int) {})) {
            state.SkipWithError("the job did not start");
            break;
        }
        const auto started = processes.WaitForStitcher();
        state.SetIterationTime(std::chrono::duration<double>(started - start).count());
    }
}
BENCHMARK(BM_OkToStitcherStarted)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The anchor: starting the same stand-in and waiting for it, nothing else.
void BM_BareStart(benchmark::State& state)
{
    auto& fixture = Shared();
    platform::PosixProcesses processes;
    const std::string stitcher = (fixture.root / "program" / "Quiltwise").string();
    for (auto _ : state) {
        const auto start = Clock::now();
        const int id = processes.Start(stitcher);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        processes.Wait(id, {});
    }
}
BENCHMARK(BM_BareStart)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Prints each case's mean and, at the end, the share against its budget and its anchor.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            m_seconds[run.benchmark_name()] = run.GetAdjustedRealTime() / 1e3;
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double share = m_seconds["BM_OkToStitcherStarted/min_time:2.000/manual_time"];
        const double anchor = m_seconds["BM_BareStart/min_time:1.000/manual_time"];
        if (share > 0 && anchor > 0)
            std::printf("\nOK to Quiltwise started: %.1f ms = %.2f of the 50 ms budget, %.1f x a bare start "
                        "(%.2f ms)\n",
                        share * 1e3, share / 0.050, share / anchor, anchor * 1e3);
    }

private:
    std::map<std::string, double> m_seconds;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
