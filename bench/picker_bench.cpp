// The picker over folders of many files, each measure beside an anchor:
// - the first opening of the picker in a process, on a folder of 10,000 files, until the first
//   paint with every row, against its floor: reading that folder in C (readdir and an fstatat per
//   entry) plus a bare dialog with the picker's widgets, empty, to its first paint, both also the
//   first in a process of their own (a fresh process of this program for each, after its
//   QApplication is made; interleaved pairs; medians and the ratio to the floor);
// - the same for later openings in one process, on 10,000 and 100,000 files (interleaved triples;
//   medians and the ratio to that sum);
// - opening the picker on a folder of 10,000 files until the first paint with every row, against
//   a non-native QFileDialog on the same folder (interleaved pairs; medians and their ratio);
// - the file list fill of 1,000 to 100,000 files against `ls -l` of the same folder;
// - a fill of 100,000 names of distinct extensions against 100,000 ".jpeg" names, with every
//   row's icon (icons by kind);
// - a whole fill and re-sorts of 10,000 files, and `ls -l` of them, for scale.
// Every ratio is computed inside one benchmark run, so it holds with --benchmark_repetitions too.
#include "picker/CDragSelectListCtrl.h"
#include "picker/CImagePickerDlg.h"
#include "picker/FileList.h"
#include "platform/FolderEnumeration.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPointer>
#include <QStandardItemModel>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFileCount = 10000;

fs::path g_base;
CImagePickerDlg* g_dialog = nullptr;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// CPU seconds of this thread so far: the machine's other load does not count.
double ThreadSeconds()
{
    timespec now{};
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

// A folder of `count` files of random names, sizes and dates below the base folder, made once.
const fs::path& FolderOf(int count)
{
    static std::map<int, fs::path> folders;
    auto found = folders.find(count);
    if (found != folders.end())
        return found->second;
    const fs::path folder = g_base / std::to_string(count);
    fs::create_directories(folder);
    const char* extensions[] = {".jpg", ".JPG", ".png", ".tif", ".txt", ".raw", ""};
    std::mt19937 random(42);
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "IMG_%05u%s", static_cast<unsigned>(random() % 100000),
                      extensions[random() % std::size(extensions)]);
        const fs::path path = folder / (std::to_string(i) + "_" + name);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(random() % 8'000'000)) != 0) {
            std::perror("create");
            std::exit(1);
        }
        const timespec times[2]
            = {{UTIME_OMIT, UTIME_OMIT}, {static_cast<time_t>(1'200'000'000 + random() % 500'000'000), 0}};
        futimens(fd, times);
        close(fd);
    }
    return folders.emplace(count, folder).first->second;
}

struct Times {
    double wall = 0;
    double cpu = 0;
};

// `ls -l folder` to /dev/null: its wall and CPU seconds, or a negative wall time when it cannot
// start.
Times TimeLsLong(const fs::path& folder)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string path = folder.string();
    char* argv[]
        = {const_cast<char*>("ls"), const_cast<char*>("-l"), const_cast<char*>(path.c_str()), nullptr};
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    Times times{-1, 0};
    if (posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ) == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        times.wall = Seconds(start);
        times.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }
    posix_spawn_file_actions_destroy(&actions);
    return times;
}

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Runs the event loop until `done` holds or 60 s have passed; false on time-out.
template <typename Done> bool SpinUntil(Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.hasExpired(60'000))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Wall and thread CPU seconds from constructing the picker at `folder` to the first paint of its
// list with every row; a negative wall time when it did not open with every row.
Times TimePickerOpenings(const fs::path& folder, int rows)
{
    const Clock::time_point start = Clock::now();
    const double cpuStart = ThreadSeconds();
    CImagePickerDlg dialog;
    dialog.m_strFolder = folder.wstring();
    PaintCounter painted(dialog.m_list->viewport());
    dialog.show();
    const bool ok = SpinUntil([&] { return painted.paints > 0; });
    const Times times{Seconds(start), ThreadSeconds() - cpuStart};
    return ok && dialog.m_list->model()->rowCount() == rows ? times : Times{-1, 0};
}

double TimePickerOpen(const fs::path& folder, int rows)
{
    return TimePickerOpenings(folder, rows).wall;
}

// Seconds from constructing a non-native QFileDialog at `folder` to the first paint of its file
// view after every row is in.
double TimeFileDialogOpen(const fs::path& folder, int rows)
{
    const Clock::time_point start = Clock::now();
    QFileDialog dialog(nullptr, QString(), QString::fromStdString(folder.string()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);  // names, sizes and dates, as the picker's list
    dialog.resize(480, 640);
    auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("treeView"));
    if (!view)
        return -1;
    PaintCounter painted(view->viewport());
    dialog.show();
    int paintsWhenFull = -1;
    const bool ok = SpinUntil([&] {
        if (paintsWhenFull < 0 && view->model()->rowCount(view->rootIndex()) >= rows)
            paintsWhenFull = painted.paints;
        return paintsWhenFull >= 0 && painted.paints > paintsWhenFull;
    });
    return ok ? Seconds(start) : -1;
}

// Reading `folder` as plainly as C can (readdir and an fstatat per entry): wall and thread CPU
// seconds, or a negative wall time when it cannot.
Times TimeFolderRead(const fs::path& folder, int rows)
{
    const Clock::time_point start = Clock::now();
    const double cpuStart = ThreadSeconds();
    DIR* directory = opendir(folder.c_str());
    if (!directory)
        return {-1, 0};
    int files = 0;
    while (const dirent* entry = readdir(directory)) {
        struct stat status {};
        if (fstatat(dirfd(directory), entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode))
            ++files;
    }
    closedir(directory);
    const Times times{Seconds(start), ThreadSeconds() - cpuStart};
    return files == rows ? times : Times{-1, 0};
}

// From constructing a bare dialog with the picker's widgets, empty (a folder tree, a list with
// its three headings, a command bar of six commands), to its first paint.
Times TimeBareDialogOpen()
{
    const Clock::time_point start = Clock::now();
    const double cpuStart = ThreadSeconds();
    QDialog dialog;
    dialog.resize(480, 640);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QTreeWidget);
    auto* list = new QTreeView;
    auto* headings = new QStandardItemModel(0, 3, list);
    headings->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Date")});
    list->setModel(headings);
    layout->addWidget(list);
    auto* commands = new QToolBar;
    for (const char* text : {"OK", "Cancel", "Folders and files", "Folders", "Files", "Thumbnails"})
        commands->addAction(QString::fromLatin1(text));
    layout->addWidget(commands);
    PaintCounter painted(&dialog);
    dialog.show();
    const bool ok = SpinUntil([&] { return painted.paints > 0; });
    const Times times{Seconds(start), ThreadSeconds() - cpuStart};
    return ok ? times : Times{-1, 0};
}

// In a child: one measure, the first of its process, printed as wall and thread CPU milliseconds.
// "picker" opens the picker at `folder`; "floor" reads the folder and opens the bare dialog.
int MeasureFirstOpen(const std::string& what, const fs::path& folder, int rows)
{
    Times times{-1, 0};
    if (what == "picker") {
        times = TimePickerOpenings(folder, rows);
    } else if (what == "floor") {
        const Times read = TimeFolderRead(folder, rows);
        const Times bare = TimeBareDialogOpen();
        if (read.wall >= 0 && bare.wall >= 0)
            times = {read.wall + bare.wall, read.cpu + bare.cpu};
    }
    if (times.wall < 0)
        return 1;
    std::printf("%f %f\n", times.wall * 1e3, times.cpu * 1e3);
    return 0;
}

// Runs MeasureFirstOpen in a fresh process of this program: its seconds, or a negative wall time.
Times FirstOpenInChild(const std::string& what, const fs::path& folder, int rows)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {-1, 0};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string flag = "--first-open";
    std::string measure = what;
    std::string path = folder.string();
    std::string count = std::to_string(rows);
    char* argv[] = {self.data(), flag.data(), measure.data(), path.data(), count.data(), nullptr};
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    Times times{-1, 0};
    if (spawned) {
        std::string text;
        char buffer[128];
        ssize_t size = 0;
        while ((size = read(channel[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(size));
        int status = 0;
        waitpid(pid, &status, 0);
        double wallMs = 0;
        double cpuMs = 0;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0
            && std::sscanf(text.c_str(), "%lf %lf", &wallMs, &cpuMs) == 2)
            times = {wallMs * 1e-3, cpuMs * 1e-3};
    }
    close(channel[0]);
    return times;
}

// The first opening of a session, which loads what later ones find ready (the MIME database, the
// icons, the fonts at the dialog's sizes), against the floor's first showing in its own process.
void BM_FirstOpenAgainstFolderRead(benchmark::State& state)
{
    const fs::path& folder = FolderOf(kFileCount);
    std::vector<double> picker, floor, pickerCpu, floorCpu;
    for (auto _ : state) {
        const Times p = FirstOpenInChild("picker", folder, kFileCount);
        const Times f = FirstOpenInChild("floor", folder, kFileCount);
        if (p.wall < 0 || f.wall < 0) {
            state.SkipWithError(p.wall < 0 ? "the picker did not open" : "the floor did not open");
            return;
        }
        picker.push_back(p.wall);
        floor.push_back(f.wall);
        pickerCpu.push_back(p.cpu);
        floorCpu.push_back(f.cpu);
    }
    state.counters["picker_ms"] = Median(picker) * 1e3;
    state.counters["floor_ms"] = Median(floor) * 1e3;
    state.counters["ratio"] = Median(floor) > 0 ? Median(picker) / Median(floor) : 0;
    state.counters["picker_cpu_ms"] = Median(pickerCpu) * 1e3;
    state.counters["cpu_ratio"] = Median(floorCpu) > 0 ? Median(pickerCpu) / Median(floorCpu) : 0;
}
BENCHMARK(BM_FirstOpenAgainstFolderRead)->Iterations(5)->Unit(benchmark::kMillisecond);

// Later openings of the picker against what no picker can avoid: reading the folder and showing a
// dialog at all. The CPU ratio holds on a machine busy with other work; the wall ratio also counts
// waiting.
void BM_OpenAgainstFolderRead(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const fs::path& folder = FolderOf(count);
    std::vector<double> picker, read, bare, pickerCpu, readCpu, bareCpu;
    for (auto _ : state) {
        const Times p = TimePickerOpenings(folder, count);
        const Times r = TimeFolderRead(folder, count);
        const Times b = TimeBareDialogOpen();
        if (p.wall < 0 || r.wall < 0 || b.wall < 0) {
            state.SkipWithError(p.wall < 0   ? "the picker did not open"
                                    : r.wall < 0 ? "the folder could not be read"
                                                 : "the bare dialog did not open");
            return;
        }
        picker.push_back(p.wall);
        read.push_back(r.wall);
        bare.push_back(b.wall);
        pickerCpu.push_back(p.cpu);
        readCpu.push_back(r.cpu);
        bareCpu.push_back(b.cpu);
    }
    const double anchor = Median(read) + Median(bare);
    const double cpuAnchor = Median(readCpu) + Median(bareCpu);
    state.counters["picker_ms"] = Median(picker) * 1e3;
    state.counters["read_ms"] = Median(read) * 1e3;
    state.counters["bare_ms"] = Median(bare) * 1e3;
    state.counters["ratio"] = anchor > 0 ? Median(picker) / anchor : 0;
    state.counters["picker_cpu_ms"] = Median(pickerCpu) * 1e3;
    state.counters["cpu_ratio"] = cpuAnchor > 0 ? Median(pickerCpu) / cpuAnchor : 0;
}
BENCHMARK(BM_OpenAgainstFolderRead)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAgainstFolderRead)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_OpenAgainstFileDialog(benchmark::State& state)
{
    const fs::path& folder = FolderOf(kFileCount);
    std::vector<double> picker;
    std::vector<double> fileDialog;
    for (auto _ : state) {
        picker.push_back(TimePickerOpen(folder, kFileCount));
        fileDialog.push_back(TimeFileDialogOpen(folder, kFileCount));
        if (picker.back() < 0 || fileDialog.back() < 0) {
            state.SkipWithError(picker.back() < 0 ? "the picker did not open"
                                                  : "the file dialog did not open");
            return;
        }
    }
    const double pickerMedian = Median(picker);
    const double fileDialogMedian = Median(fileDialog);
    state.counters["picker_ms"] = pickerMedian * 1e3;
    state.counters["filedialog_ms"] = fileDialogMedian * 1e3;
    state.counters["ratio"] = fileDialogMedian > 0 ? pickerMedian / fileDialogMedian : 0;
}
BENCHMARK(BM_OpenAgainstFileDialog)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FillAgainstLsLong(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const fs::path& folder = FolderOf(count);
    platform::RealFolderEnumerator folders(folder.string());
    CImagePickerDlg dialog(nullptr, &folders);
    std::vector<double> fillWall, fillCpu, lsWall, lsCpu;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const double cpuStart = ThreadSeconds();
        dialog.FillFileList(L"/", L"*");
        fillCpu.push_back(ThreadSeconds() - cpuStart);
        fillWall.push_back(Seconds(start));
        const Times ls = TimeLsLong(folder);
        if (ls.wall < 0) {
            state.SkipWithError("cannot start ls");
            return;
        }
        lsWall.push_back(ls.wall);
        lsCpu.push_back(ls.cpu);
    }
    const double wall = Median(lsWall);
    const double cpu = Median(lsCpu);
    state.counters["fill_ms"] = Median(fillWall) * 1e3;
    state.counters["ls_ms"] = wall * 1e3;
    state.counters["fill_cpu_ns_per_file"] = Median(fillCpu) * 1e9 / count;
    state.counters["ratio"] = wall > 0 ? Median(fillWall) / wall : 0;
    state.counters["cpu_ratio"] = cpu > 0 ? Median(fillCpu) / cpu : 0;
}
BENCHMARK(BM_FillAgainstLsLong)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
// A median of one pair would say little: three pairs at the largest size.
BENCHMARK(BM_FillAgainstLsLong)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

// One folder in memory: the icons' share of a fill, without the disk.
class MemoryFolder : public platform::FolderEnumerator {
public:
    explicit MemoryFolder(std::vector<platform::FolderEntry> entries)
        : m_entries(std::move(entries))
    {
    }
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

// A first fill in a fresh picker, as when it opens, and every row's icon, as when the list is
// scrolled from top to bottom.
Times TimeFreshFill(platform::FolderEnumerator& folder)
{
    CImagePickerDlg dialog(nullptr, &folder);
    const Clock::time_point start = Clock::now();
    const double cpuStart = ThreadSeconds();
    dialog.FillFileList(L"/", L"*");
    const QAbstractItemModel* rows = dialog.m_list->model();
    for (int row = 0; row < rows->rowCount(); ++row)
        benchmark::DoNotOptimize(rows->index(row, 0).data(Qt::DecorationRole));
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
    state.counters["files"] = static_cast<double>(g_dialog->Listing().Count());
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
    g_dialog->OnHeaderItemClick(0);
}
void BM_ResortBySize(benchmark::State& state)
{
    Resort(state, 1);
}
void BM_ResortByDate(benchmark::State& state)
{
    Resort(state, 2);
}
BENCHMARK(BM_ResortBySize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResortByDate)->Unit(benchmark::kMillisecond);

void BM_LsLong(benchmark::State& state)
{
    const fs::path& folder = FolderOf(kFileCount);
    for (auto _ : state) {
        if (TimeLsLong(folder).wall < 0) {
            state.SkipWithError("cannot start ls");
            break;
        }
    }
}
BENCHMARK(BM_LsLong)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::setlocale(LC_ALL, "");
    if (argc == 5 && std::strcmp(argv[1], "--first-open") == 0)
        return MeasureFirstOpen(argv[2], argv[3], std::atoi(argv[4]));
    std::string pattern = (fs::temp_directory_path() / "vistaloom-picker-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    g_base = pattern;
    platform::RealFolderEnumerator folders(FolderOf(kFileCount).string());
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
    fs::remove_all(g_base, ignored);
    return 0;
}
