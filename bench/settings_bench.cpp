// What a start and an exit cost in the INI store: parsing and writing a settings file, and the
// settings record's whole load (nine reads) and save (eight synced replacements).
#include "CAppSettings.h"
#include "CIniStore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string SettingsFile(int extraLines)
{
    std::string file = "; settings\n[AppConfig]\n VideoFileName=/\n VideoCapInterval=5\n m_iDisplayRatio=0\n"
                       " m_bAutoThresh=1\n m_iThreshhold=128\n m_bCapSound=1\n m_strIDCardEXE=/media/card/\n"
                       " m_iMosiacType=0\n";
    for (int i = 0; i < extraLines; ++i)
        file += " key" + std::to_string(i) + "=value " + std::to_string(i) + "\n";
    return file;
}

void BM_ParseAndFormat(benchmark::State& state)
{
    const std::string file = SettingsFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const IniRecordList list = CIniStore::ParseRecords(file);
        benchmark::DoNotOptimize(CIniStore::FormatRecords(list));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_ParseAndFormat)->Arg(0)->Arg(1000)->Arg(100000);

// One run's load and save, in a folder under TMPDIR (or /tmp): the fsyncs dominate on a disk.
void BM_LoadAndSaveSettings(benchmark::State& state)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vistaloom-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path folder = pattern;
    std::ofstream(folder / "configImage.ini") << SettingsFile(0);
    for (auto _ : state) {
        CAppSettings settings((folder / "vistaloom").string());
        benchmark::DoNotOptimize(settings.m_iMosiacType);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadAndSaveSettings)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
