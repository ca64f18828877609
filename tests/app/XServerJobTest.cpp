// The built program on a real X server (Xvfb), driven by synthetic pointer input (xdotool): one
// job from "Select Image" to the viewer, as a person with a mouse would run it. Where the widgets
// lie is taken from the same dialogs laid out offscreen in this process.
#include "picker/CDragSelectListCtrl.h"
#include "picker/CImagePickerDlg.h"
#include "res/DialogTemplates.h"
#include "res/DialogWidgets.h"
#include "tests/support/SampleImages.h"
#include "tests/app/ToolFolder.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QStyleFactory>
#include <QToolBar>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFile;
using Tool = ToolFolder::Tool;

// The handheld's screen: every dialog fills it, so each window's place is fixed.
constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 640;

std::optional<fs::path> FindProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// Starts `argv` with this process's environment plus `extra`; `stdoutTo` (if not -1) becomes the
// child's standard output and `keepFd` (if not -1) is passed on as descriptor 3.
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra,
            int stdoutTo = -1, int keepFd = -1)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        if (!extra.contains(variable.substr(0, variable.find('='))))
            environment.push_back(variable);
    }
    for (const auto& [name, value] : extra)
        environment.push_back(name + "=" + value);
    std::vector<char*> args;
    std::vector<std::string> argStrings = argv;
    for (std::string& argument : argStrings)
        args.push_back(argument.data());
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutTo >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutTo, STDOUT_FILENO);
    if (keepFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argStrings[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Reads `fd` until its end or until `timeout` passes.
std::string ReadAll(int fd, std::chrono::milliseconds timeout)
{
    std::string text;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd readable{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0)
            return text;
        char buffer[256];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// A private X server with one screen of the handheld's size.
class XServer {
public:
    explicit XServer(const fs::path& xvfb)
    {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        // Xvfb picks a free display itself and writes its number to descriptor 3 when it is ready.
        m_pid = Spawn({xvfb.string(), "-displayfd", "3", "-screen", "0",
                       std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                       "-nolisten", "tcp", "-noreset"},
                      {}, -1, pipeFds[1]);
        close(pipeFds[1]);
        std::string number;
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd readable{pipeFds[0], POLLIN, 0};
            if (poll(&readable, 1, 20000) <= 0)
                break;
            char buffer[16];
            const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(got));
        }
        close(pipeFds[0]);
        if (number.find('\n') != std::string::npos)
            m_display = ":" + number.substr(0, number.find('\n'));
    }
    ~XServer()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

struct Geometry {
    int x = 0;
    int y = 0;
};

class XServerJobTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto xvfb = FindProgram("Xvfb");
        m_xdotool = FindProgram("xdotool").value_or("");
        if (!xvfb || m_xdotool.empty()) {
            // CI installs both (scripts/install-deps); there a missing one is a fault.
            if (std::getenv("CI"))
                FAIL() << "Xvfb or xdotool is missing";
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        }
        m_server = std::make_unique<XServer>(*xvfb);
        ASSERT_FALSE(m_server->Display().empty()) << "Xvfb did not start";
    }

    // Runs xdotool with `arguments`; its standard output, or nothing when it failed.
    std::optional<std::string> XDoTool(const std::vector<std::string>& arguments) const
    {
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            return std::nullopt;
        std::vector<std::string> argv{m_xdotool.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const pid_t pid = Spawn(argv, {{"DISPLAY", m_server->Display()}}, pipeFds[1]);
        close(pipeFds[1]);
        std::string output = ReadAll(pipeFds[0], 10s);
        close(pipeFds[0]);
        if (pid < 0)
            return std::nullopt;
        int status = 0;
        bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10s);
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::nullopt;
        return output;
    }

    // The place of the visible window titled exactly `title`, once it shows.
    std::optional<Geometry> WaitForWindow(const std::string& title) const
    {
        std::optional<Geometry> found;
        WaitUntil(
            [&] {
                const auto ids = XDoTool({"search", "--onlyvisible", "--name", "^" + title + "$"});
                if (!ids || ids->empty())
                    return false;
                const std::string id = ids->substr(0, ids->find('\n'));
                const auto shell = XDoTool({"getwindowgeometry", "--shell", id});
                if (!shell)
                    return false;
                Geometry geometry;
                std::istringstream lines(*shell);
                for (std::string line; std::getline(lines, line);) {
                    if (line.rfind("X=", 0) == 0)
                        geometry.x = std::atoi(line.c_str() + 2);
                    if (line.rfind("Y=", 0) == 0)
                        geometry.y = std::atoi(line.c_str() + 2);
                }
                found = geometry;
                return true;
            },
            30s);
        return found;
    }
    bool WindowGone(const std::string& title) const
    {
        return WaitUntil(
            [&] {
                const auto ids = XDoTool({"search", "--onlyvisible", "--name", "^" + title + "$"});
                return !ids || ids->empty();
            },
            30s);
    }

    void Click(const Geometry& window, QPoint at, bool control = false) const
    {
        const std::string x = std::to_string(window.x + at.x());
        const std::string y = std::to_string(window.y + at.y());
        std::vector<std::string> arguments{"mousemove", "--sync", x, y};
        if (control)
            arguments.insert(arguments.end(), {"keydown", "ctrl", "click", "1", "keyup", "ctrl"});
        else
            arguments.insert(arguments.end(), {"click", "1"});
        EXPECT_TRUE(XDoTool(arguments).has_value()) << x << "," << y;
    }

    fs::path m_xdotool;
    std::unique_ptr<XServer> m_server;
};

QPoint MainButtonCentre(int id)
{
    for (const handheld::DialogItem& item : res::FindDialogTemplate(res::IDD_MAIN_PORTRAIT)->items) {
        if (item.id == id)
            return res::ToQRect(handheld::ItemRect(item)).center();
    }
    return {};
}

TEST_F(XServerJobTest, MouseRunsAJobFromSelectImageToTheViewer)
{
    ToolFolder program;
    program.Install("Quiltwise", Tool::Held);
    program.Install("Glimmerpane", Tool::Present);
    fs::copy_file(VISTALOOM_EXE, program.Path() / "vistaloom");
    TempDir pictureRoot;
    const fs::path pictures = fs::canonical(pictureRoot.Path()) / "photos";
    const std::string folder = pictures.string() + "/";
    for (const auto& [name, width] : {std::pair{"p1.jpg", 40}, {"p2.jpg", 56}, {"p3.jpg", 72}})
        WriteFile(pictures / name, samples::EncodeJpeg({.width = width, .height = 16}));
    WriteFile(program.Path() / "configImage.ini", "[AppConfig]\r\nm_strIDCardEXE=" + folder + "\r\n");

    // Where the picker's rows and its OK lie, from the same picker laid out here at full size.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    std::vector<QPoint> rows;
    QPoint pickOk;
    std::vector<std::wstring> names;
    {
        CImagePickerDlg picker;
        picker.m_strFolder = pictures.wstring() + L"/";
        picker.show();
        picker.resize(kScreenWidth, kScreenHeight);
        QApplication::processEvents();
        QAbstractItemView& list = *picker.m_list;
        ASSERT_EQ(list.model()->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            const QModelIndex index = list.model()->index(row, 0);
            rows.push_back(list.viewport()->mapTo(&picker, list.visualRect(index).center()));
            names.push_back(index.data().toString().toStdWString());
        }
        QWidget* ok
            = picker.CommandBar()->widgetForAction(picker.CommandActions().pickOk);
        ASSERT_TRUE(ok);
        pickOk = ok->mapTo(&picker, ok->rect().center());
    }
    ASSERT_EQ(names, (std::vector<std::wstring>{L"p1.jpg", L"p2.jpg", L"p3.jpg"}));

    TempDir runtime;
    fs::permissions(runtime.Path(), fs::perms::owner_all, fs::perm_options::replace);
    const std::map<std::string, std::string> environment{
        {"DISPLAY", m_server->Display()},
        {"QT_QPA_PLATFORM", "xcb"},
        {"QT_STYLE_OVERRIDE", "Fusion"},
        {"QT_FONT_DPI", "96"},
        {"QT_SCALE_FACTOR", "1"},
        {"XDG_RUNTIME_DIR", runtime.Path().string()},
        {"QT_LOGGING_RULES", "vistaloom.instance.debug=true"},
    };
    ChildProcess application(program.Path() / "vistaloom", {}, environment);
    ASSERT_TRUE(application.WaitForStderr("listening as the running instance", 30s)) << application.Stderr();

    const auto mainWindow = WaitForWindow("Vistaloom");
    ASSERT_TRUE(mainWindow) << application.Stderr();
    Click(*mainWindow, MainButtonCentre(res::IDC_SELECT_IMAGE));

    const auto pickerWindow = WaitForWindow("File Open");
    ASSERT_TRUE(pickerWindow) << application.Stderr();
    // p3 first, then p1 with Ctrl: the job keeps the list's order, not the taps'.
    Click(*pickerWindow, rows[2]);
    Click(*pickerWindow, rows[0], true);
    Click(*pickerWindow, pickOk);

    ASSERT_TRUE(WaitUntil([&] { return program.Logged("Quiltwise start"); }, 30s)) << application.Stderr();
    EXPECT_TRUE(WaitForWindow("Processing,please waiting").has_value());
    EXPECT_EQ(ReadFile(program.Path() / "stitch.txt"),
              "2\r\n40\r\n" + folder + "p1.jpg\r\n" + folder + "p3.jpg\r\n");

    // The stitcher reports progress as a stitcher would.
    ChildProcess progress(program.Path() / "vistaloom", {"--progress", "50"},
                          {{"XDG_RUNTIME_DIR", runtime.Path().string()}, {"DISPLAY", ""}});
    EXPECT_EQ(progress.Wait(20s), 0) << progress.Stderr();
    EXPECT_FALSE(program.Logged("Glimmerpane start"));

    program.Release("Quiltwise");
    EXPECT_TRUE(WindowGone("Processing,please waiting"));
    ASSERT_TRUE(WaitUntil([&] { return program.Logged("Glimmerpane end"); }, 30s));
    const std::vector<std::string> expected{"Quiltwise start", "Quiltwise end", "Glimmerpane start",
                                            "Glimmerpane end"};
    EXPECT_EQ(program.Events(), expected);

    // The main dialog is usable again: "Close" ends the program, which keeps the folder.
    Click(*mainWindow, MainButtonCentre(res::IDOK));
    EXPECT_EQ(application.Wait(30s), 0) << application.Stderr();
    EXPECT_EQ(RememberedFolder(ReadFile(program.Path() / "configImage.ini").value_or("")), folder);
}

}  // namespace
