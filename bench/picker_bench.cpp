// The picker's file list over a folder of 10,000 files: a whole fill (enumeration, icons, size and
// date texts, default sort, the view taking the rows), re-sorts by size and by date, and `ls -l`
// of the same folder as a child process for scale. Also a fill of 100,000 names of distinct
// extensions against 100,000 ".jpeg" names, in pairs in one run, with their ratio.
#include "CImagePickerDlg.h"
#include "FolderEnumeration.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFileCount = 10000;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// CPU seconds of this thread so far: the machine's other load does not count.
double ThreadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}


fs::path g_folder;
CImagePickerDlg* g_dialog = nullptr;

void MakeFolder()
{
    std::string pattern = (fs::temp_directory_path() / "vistaloom-picker-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    g_folder = pattern;
    const char* extensions[] = {".jpg", ".JPG", ".png", ".tif", ".txt", ".raw", ""};
    std::mt19937 random(42);
    for (int i = 0; i < kFileCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "IMG_%05u%s", static_cast<unsigned>(random() % 100000),
                      extensions[random() % std::size(extensions)]);
        const fs::path path = g_folder / (std::to_string(i) + "_" + name);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(random() % 8'000'000)) != 0) {
            std::perror("create");
            std::exit(1);
        }
        const timespec times[2] = {{UTIME_OMIT, UTIME_OMIT},
                                   {static_cast<time_t>(1'200'000'000 + random() % 500'000'000), 0}};
        futimens(fd, times);
        close(fd);
    }
}

// One folder in memory: the icons' share of a fill, without the disk.
class MemoryFolder : public platform::FolderEnumerator {
public:
    explicit MemoryFolder(std::vector<platform::FolderEntry> entries) : m_entries(std::move(entries)) { }
    bool Enumerate(const std::string&, std::vector<platform::FolderEntry>& entries) override
    {
        entries = m_entries;
        return true;
    }

private:
    std::vector<platform::FolderEntry> m_entries;
};

// `count` names of equal length: "IMG000123.jpeg", or with four letters that differ for every name
// as the extension ("IMG000123.aaet").
std::vector<platform::FolderEntry> Names(int count, bool distinctExtensions)
{
    std::vector<platform::FolderEntry> entries(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG%06d.jpeg", i);
        if (distinctExtensions) {
            for (int letter = 3, rest = i; letter >= 0; --letter, rest /= 26)
                name[10 + letter] = static_cast<char>('a' + rest % 26);
        }
        entries[static_cast<std::size_t>(i)].name = name;
        entries[static_cast<std::size_t>(i)].size = static_cast<std::uint64_t>(i) * 7919;
    }
    return entries;
}

struct Times {
    double wall = 0;
    double cpu = 0;
};

// A first fill in a fresh picker, as when it opens.
Times TimeFreshFill(platform::FolderEnumerator& folder)
{
    CImagePickerDlg dialog(nullptr, &folder);
    const Clock::time_point start = Clock::now();
    const double cpuStart = ThreadSeconds();
    dialog.FillFileList(L"/", L"*");
    return {Seconds(start), ThreadSeconds() - cpuStart};
}

void BM_FillDistinctExtensionsAgainstJpeg(benchmark::State& state)
{
    constexpr int kCount = 100000;
    MemoryFolder distinct(Names(kCount, true));
    MemoryFolder jpeg(Names(kCount, false));
    std::vector<double> distinctWall, distinctCpu, jpegWall, jpegCpu;
    for (auto _ : state) {
        const Times d = TimeFreshFill(distinct);
        const Times j = TimeFreshFill(jpeg);
        distinctWall.push_back(d.wall);
        distinctCpu.push_back(d.cpu);
        jpegWall.push_back(j.wall);
        jpegCpu.push_back(j.cpu);
    }
    const double wall = Median(jpegWall);
    const double cpu = Median(jpegCpu);
    state.counters["distinct_ms"] = Median(distinctWall) * 1e3;
    state.counters["jpeg_ms"] = wall * 1e3;
    state.counters["ratio"] = wall > 0 ? Median(distinctWall) / wall : 0;
    state.counters["cpu_ratio"] = cpu > 0 ? Median(distinctCpu) / cpu : 0;
}
BENCHMARK(BM_FillDistinctExtensionsAgainstJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FillFileList(benchmark::State& state)
{
    for (auto _ : state) {
        g_dialog->FillFileList(L"/", L"*");
        QCoreApplication::processEvents();
    }
    state.counters["files"] = static_cast<double>(g_dialog->m_entries.Count());
}
BENCHMARK(BM_FillFileList)->Unit(benchmark::kMillisecond);

// Each tap reverses the column's order, so every iteration really sorts.
void Resort(benchmark::State& state, int column)
{
    g_dialog->FillFileList(L"/", L"*");
    for (auto _ : state) {
        g_dialog->OnHeaderItemClick(column);
        QCoreApplication::processEvents();
    }
    g_dialog->m_nSortColumn = 1;
}
void BM_ResortBySize(benchmark::State& state) { Resort(state, 1); }
void BM_ResortByDate(benchmark::State& state) { Resort(state, 2); }
BENCHMARK(BM_ResortBySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResortByDate)->Unit(benchmark::kMillisecond);

void BM_LsLong(benchmark::State& state)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string folder = g_folder.string();
    char* argv[] = {const_cast<char*>("ls"), const_cast<char*>("-l"), const_cast<char*>(folder.c_str()),
                    nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start ls");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_LsLong)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setlocale(LC_ALL, "");
    MakeFolder();
    platform::RealFolderEnumerator folders(g_folder.string());
    {
        CImagePickerDlg dialog(nullptr, &folders);
        dialog.show();
        g_dialog = &dialog;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_dialog = nullptr;
    }
    std::error_code ignored;
    fs::remove_all(g_folder, ignored);
    return 0;
}
