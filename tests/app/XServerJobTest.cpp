// The built program on a real X server (Xvfb), driven by synthetic pointer input (xdotool): one
// job from "Select Image" to the viewer, as a person with a mouse would run it. Where the widgets
// lie is taken from the same dialogs laid out offscreen in this process.
#include "picker/CDragSelectListCtrl.h"
#include "picker/CImagePickerDlg.h"
#include "res/DialogTemplates.h"
#include "res/DialogWidgets.h"
#include "tests/support/SamplePictures.h"
#include "tests/app/DisplayServers.h"
#include "tests/app/ToolFolder.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QStyleFactory>
#include <QToolBar>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using display_servers::FindProgram;
using display_servers::Output;
using display_servers::XServer;
using testing_support::ChildProcess;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFile;
using Tool = ToolFolder::Tool;

// The handheld's screen: every dialog fills it, so each window's place is fixed.
constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 640;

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
        m_server = std::make_unique<XServer>(*xvfb, kScreenWidth, kScreenHeight);
        ASSERT_FALSE(m_server->Display().empty()) << "Xvfb did not start";
    }

    // Runs xdotool with `arguments`; its standard output, or nothing when it failed.
    std::optional<std::string> XDoTool(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> argv{m_xdotool.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return Output(argv, {{"DISPLAY", m_server->Display()}});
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

    // How the job ends: the stitcher's end and the viewer, or the session's SIGTERM while it stitches.
    enum class Ending { ThroughTheViewer, TerminatedWhileStitching };
    void RunJobWithTheMouse(const ToolFolder& program, const fs::path& start,
                            Ending ending = Ending::ThroughTheViewer) const;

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

// Runs one job with the mouse: `start` started as a person would, the stitcher and the viewer
// the recording tools in `program`, its program folder.
void XServerJobTest::RunJobWithTheMouse(const ToolFolder& program, const fs::path& start, Ending ending) const
{
    program.Install("Quiltwise", Tool::Held);
    program.Install("Glimmerpane", Tool::Present);
    TempDir pictureRoot;
    const fs::path pictures = fs::canonical(pictureRoot.Path()) / "photos";
    const std::string folder = pictures.string() + "/";
    for (const auto& [name, width] : {std::pair{"p1.jpg", 40}, {"p2.jpg", 56}, {"p3.jpg", 72}})
        WriteFile(pictures / name, samples::EncodeJpeg(samples::Photo(width, 16)));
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
        // The launcher's tokens for this start, which no program it starts may take as its own.
        {"XDG_ACTIVATION_TOKEN", "this-start-1"},
        {"DESKTOP_STARTUP_ID", "this-start-2"},
    };
    ChildProcess application(start, {}, environment);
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

    if (ending == Ending::TerminatedWhileStitching) {
        // The program ends at once, through its exit path; the stitcher goes on and nothing starts
        // the viewer.
        application.Signal(SIGTERM);
        EXPECT_EQ(application.Wait(30s), 0) << application.Stderr();
        EXPECT_EQ(application.Stderr().find("Sanitizer"), std::string::npos) << application.Stderr();
        EXPECT_EQ(application.Stderr().find("runtime error"), std::string::npos) << application.Stderr();
        EXPECT_FALSE(program.Logged("Quiltwise end"));
        EXPECT_EQ(RememberedFolder(ReadFile(program.Path() / "configImage.ini").value_or("")), folder);
        program.Release("Quiltwise");
        ASSERT_TRUE(WaitUntil([&] { return program.Logged("Quiltwise end"); }, 30s));
        EXPECT_EQ(program.Events(), (std::vector<std::string>{"Quiltwise start", "Quiltwise end"}));
        return;
    }

    program.Release("Quiltwise");
    EXPECT_TRUE(WindowGone("Processing,please waiting"));
    ASSERT_TRUE(WaitUntil([&] { return program.Logged("Glimmerpane end"); }, 30s));
    const std::vector<std::string> expected{"Quiltwise start", "Quiltwise end", "Glimmerpane start",
                                            "Glimmerpane end"};
    EXPECT_EQ(program.Events(), expected);
    for (const char* tool : {"Quiltwise", "Glimmerpane"})
        EXPECT_TRUE(program.StartLine(tool).ends_with(" tokens=,")) << program.StartLine(tool);

    // The main dialog is usable again: "Close" ends the program, which keeps the folder.
    Click(*mainWindow, MainButtonCentre(res::IDOK));
    EXPECT_EQ(application.Wait(30s), 0) << application.Stderr();
    EXPECT_EQ(RememberedFolder(ReadFile(program.Path() / "configImage.ini").value_or("")), folder);
}

TEST_F(XServerJobTest, MouseRunsAJobFromSelectImageToTheViewer)
{
    ToolFolder program;
    fs::copy_file(VISTALOOM_EXE, program.Path() / "vistaloom");
    RunJobWithTheMouse(program, program.Path() / "vistaloom");
}

TEST_F(XServerJobTest, SigtermWhileAJobStitchesEndsTheProgramAndTheStitcherGoesOn)
{
    ToolFolder program;
    fs::copy_file(VISTALOOM_EXE, program.Path() / "vistaloom");
    RunJobWithTheMouse(program, program.Path() / "vistaloom", Ending::TerminatedWhileStitching);
}

// The path a desktop entry's Exec line starts, for a line of one argument.
std::string ExecPath(const std::string& entry)
{
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Exec=", 0) != 0)
            continue;
        std::string value = line.substr(5);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return "";
}

// `cmake --install` into a fresh prefix lays out files that both validators pass and binaries
// that search no folder of others; the program that the menu entry starts then runs a job with
// the companions of its own installed folder.
TEST_F(XServerJobTest, InstalledProgramStartsFromItsMenuEntryAndRunsAJob)
{
    ToolFolder program("lib/vistaloom");
    const fs::path prefix = fs::canonical(program.Root());
    ASSERT_TRUE(Output({CMAKE_COMMAND, "--install", VISTALOOM_BUILD_DIR, "--prefix", prefix.string()}, {}, 120s));
    const fs::path entry = prefix / "share/applications" / (VISTALOOM_APP_ID ".desktop");
    const fs::path metainfo = prefix / "share/metainfo" / (VISTALOOM_APP_ID ".metainfo.xml");
    for (const auto& [tool, file] : {std::pair{"desktop-file-validate", entry}, {"appstreamcli", metainfo}}) {
        const auto validator = FindProgram(tool);
        if (!validator && !std::getenv("CI"))
            continue;
        ASSERT_TRUE(validator) << tool << " is missing";
        std::vector<std::string> argv{validator->string()};
        if (std::string_view(tool) == "appstreamcli")
            argv.insert(argv.end(), {"validate", "--no-net"});
        argv.push_back(file.string());
        EXPECT_TRUE(Output(argv, {})) << tool << " refused " << file;
    }
    EXPECT_TRUE(Output({VISTALOOM_SOURCE_DIR "/scripts/check-binaries", prefix.string()}, {}));
    for (const char* icon : {"scalable/apps/" VISTALOOM_APP_ID ".svg", "48x48/apps/" VISTALOOM_APP_ID ".png",
                             "256x256/apps/" VISTALOOM_APP_ID ".png"})
        EXPECT_TRUE(fs::is_regular_file(prefix / "share/icons/hicolor" / icon)) << icon;
    // The settings start at the installed samples.
    EXPECT_EQ(RememberedFolder(ReadFile(program.Path() / "configImage.ini").value_or("")),
              (prefix / "lib/vistaloom/samples").string() + "/");
    EXPECT_TRUE(fs::is_regular_file(program.Path() / "samples/view-1.jpg"));

    const std::string exec = ExecPath(ReadFile(entry).value_or(""));
    ASSERT_EQ(exec, (prefix / "bin/vistaloom").string());
    ASSERT_TRUE(fs::is_symlink(exec));
    EXPECT_EQ(fs::canonical(exec), fs::canonical(program.Path() / "vistaloom"));
    RunJobWithTheMouse(program, exec);
}

}  // namespace
