// What a start and an exit cost in the INI store: parsing and writing a settings file, the settings
// record's whole load and save, and the start-up load of a 15 MB settings file next to its anchor,
// reading that file's bytes. The ratio line at the end uses the medians of the repetitions when
// --benchmark_repetitions asks for several.
#include "settings/CAppSettings.h"
#include "settings/CIniStore.h"
#include "platform/FileStore.h"

#include <cerrno>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t kLargeFileSize = 15'000'000;

std::string SettingsFile(size_t minimumSize, int extraLines = 0)
{
    std::string file = "; settings\n[AppConfig]\n VideoFileName=/\n VideoCapInterval=5\n m_iDisplayRatio=0\n"
                       " m_bAutoThresh=1\n m_iThreshhold=128\n m_bCapSound=1\n m_strIDCardEXE=/media/card/\n"
                       " m_iMosiacType=0\n";
    for (int i = 0; i < extraLines || file.size() < minimumSize; ++i)
        file += " key" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
    return file;
}

// A folder under TMPDIR (or /tmp) for the whole run, removed at the end.
class BenchFolder {
public:
    BenchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "vistaloom-settings-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        m_path = pattern;
    }
    ~BenchFolder() { fs::remove_all(m_path); }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

BenchFolder* g_small = nullptr;
BenchFolder* g_large = nullptr;

// Reads the real files and replaces none, so that the record's save at exit neither changes the
// large file between iterations nor costs its write.
class ReadOnlyFileStore : public platform::FileStore {
public:
    bool ReadRegularFile(const std::string& path, std::size_t maxSize, std::string& contents) override
    {
        return platform::RealFileStore().ReadRegularFile(path, maxSize, contents);
    }
    bool ReplaceWhole(const std::string&, std::string_view) override { return false; }
    platform::Publication PublishNew(const std::string&, const platform::NameForAttempt&, int, std::string_view,
                                     const std::string&, std::uint64_t) override
    {
        return {{}, EROFS};
    }
    bool ReadFileStart(const std::string&, std::size_t, std::string&, platform::FileStamp&) override
    {
        return false;
    }
    bool ReplaceEntryWithFile(const std::string&, const std::string&) override { return false; }
    bool ReplaceWholeIn(const platform::CheckedFolder&, const std::string&, std::string_view, unsigned) override
    {
        return false;
    }
};

void BM_ParseAndFormat(benchmark::State& state)
{
    const std::string file = SettingsFile(0, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const IniRecordList list = CIniStore::ParseRecords(file);
        benchmark::DoNotOptimize(CIniStore::FormatRecords(list));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_ParseAndFormat)->Arg(0)->Arg(1000)->Arg(100000);

// One run's load and save of a small file: the fsyncs dominate on a disk.
void BM_LoadAndSaveSettings(benchmark::State& state)
{
    for (auto _ : state) {
        CAppSettings settings((g_small->Path() / "vistaloom").string());
        benchmark::DoNotOptimize(settings.m_iMosiacType);
    }
}
BENCHMARK(BM_LoadAndSaveSettings)->Unit(benchmark::kMillisecond);

// The anchor: reading the large file's bytes, the least that any load of it costs.
void BM_ReadBytes(benchmark::State& state)
{
    const std::string file = (g_large->Path() / "configImage.ini").string();
    for (auto _ : state) {
        std::string contents;
        if (!platform::RealFileStore().ReadRegularFile(file, CIniStore::kMaxFileSize, contents)) {
            state.SkipWithError("cannot read the large file");
            return;
        }
        benchmark::DoNotOptimize(contents);
    }
}
BENCHMARK(BM_ReadBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// For scale: one parse of the large file into its entries, as the save at exit does. Before the
// load read the file in one pass, it did this once per key, nine times.
void BM_ReadAndParseIntoEntries(benchmark::State& state)
{
    const std::string file = (g_large->Path() / "configImage.ini").string();
    for (auto _ : state) {
        IniRecordList list;
        if (!CIniStore::LoadRecords(file, list)) {
            state.SkipWithError("cannot read the large file");
            return;
        }
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_ReadAndParseIntoEntries)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the record's constructor does at start-up with the large file.
void BM_StartupLoad(benchmark::State& state)
{
    ReadOnlyFileStore store;
    const std::string executable = (g_large->Path() / "vistaloom").string();
    for (auto _ : state) {
        auto settings = std::make_unique<CAppSettings>(executable, store);
        benchmark::DoNotOptimize(settings->m_iMosiacType);
        state.PauseTiming();
        settings.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartupLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the ratio of the start-up load to its anchor from the medians of their repetitions (the
// one run each when there is no repetition), whatever else the console shows. CPU time is the
// steadier figure on a machine that is busy with other work.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.function_name;
            const Times times{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    m_medians[name] = times;
            } else {
                m_times[name].push_back(times);
            }
        }
    }

    void PrintRatio() const
    {
        const Times load = Median("BM_StartupLoad");
        const Times anchor = Median("BM_ReadBytes");
        const Times entries = Median("BM_ReadAndParseIntoEntries");
        if (load.real > 0 && anchor.real > 0 && load.cpu > 0 && anchor.cpu > 0)
            std::printf(
                "start-up load of a 15 MB configImage.ini: %.2f times reading its bytes (CPU time %.2f "
                "times; %.1f ms against %.1f ms, medians)\n",
                load.real / anchor.real, load.cpu / anchor.cpu, load.real, anchor.real);
        if (load.real > 0 && entries.real > 0)
            std::printf(
                "one parse into entries, which the load did once per key before: %.1f times the load\n",
                entries.real / load.real);
    }

private:
    struct Times {
        double real = 0;
        double cpu = 0;
    };

    Times Median(const std::string& name) const
    {
        if (const auto found = m_medians.find(name); found != m_medians.end())
            return found->second;
        const auto found = m_times.find(name);
        if (found == m_times.end() || found->second.empty())
            return {};
        std::vector<Times> times = found->second;
        const auto middleOf = [&times](auto member) {
            std::sort(times.begin(), times.end(),
                      [member](const Times& a, const Times& b) { return a.*member < b.*member; });
            const size_t middle = times.size() / 2;
            return times.size() % 2 ? times[middle].*member
                                    : (times[middle - 1].*member + times[middle].*member) / 2;
        };
        return {middleOf(&Times::real), middleOf(&Times::cpu)};
    }

    std::map<std::string, Times> m_medians;
    std::map<std::string, std::vector<Times>> m_times;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    BenchFolder small;
    BenchFolder large;
    std::ofstream(small.Path() / "configImage.ini") << SettingsFile(0);
    std::ofstream(large.Path() / "configImage.ini") << SettingsFile(kLargeFileSize);
    g_small = &small;
    g_large = &large;

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
