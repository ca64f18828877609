// The real program, its viewer and a whole job's dialogs on a private headless Weston, as on a
// Linux touch device: this process is itself a Wayland client of that compositor, and what the
// compositor shows is read from its debug protocol. Label "wayland".
#include "tests/app/DisplayServers.h"
#include "tests/app/StitchJobFixture.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using display_servers::Toplevel;
using display_servers::Weston;
using testing_support::ChildProcess;
using testing_support::ProgramFolder;
using testing_support::ProgramSession;
using Tool = ToolFolder::Tool;

// Started by main() before the application object, which connects to it.
Weston* g_weston = nullptr;

// Called as the only statement of SetUp: FAIL and GTEST_SKIP return from this function alone, and
// GoogleTest then leaves out the test's body. Tests that get past it may use g_weston unchecked.
void RequireWeston()
{
    if (g_weston)
        return;
    // CI installs Weston (scripts/install-deps); there a missing one is a fault.
    if (std::getenv("CI"))
        FAIL() << "Weston is missing or did not start";
    GTEST_SKIP() << "Weston is not installed or did not start";
}

// Keeps the order of the list, which ExpectShownAboveTheMainDialog needs to tell the topmost
// window.
std::vector<Toplevel> Of(const std::vector<Toplevel>& toplevels, int pid)
{
    std::vector<Toplevel> found;
    std::copy_if(toplevels.begin(), toplevels.end(), std::back_inserter(found),
                 [pid](const Toplevel& toplevel) { return toplevel.pid == pid; });
    return found;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class WaylandTest : public testing::Test {
protected:
    void SetUp() override { RequireWeston(); }

    // The environment of a start on the compositor: Wayland only, a runtime folder of the session's.
    std::map<std::string, std::string> Environment() const
    {
        auto environment = m_session.Environment();
        environment["QT_QPA_PLATFORM"] = "wayland";
        environment["WAYLAND_DISPLAY"] = g_weston->Socket();
        // An empty DISPLAY leaves no X server to fall back on, so a window that shows is a Wayland
        // one.
        environment["DISPLAY"] = "";
        return environment;
    }
    std::unique_ptr<ChildProcess> StartInstance(const ProgramFolder& folder) const
    {
        auto child = std::make_unique<ChildProcess>(folder.Executable(), std::vector<std::string>{}, Environment());
        // A further start can find the running instance only once it listens, so the tests go on
        // from this line of its log. After a timeout the test is marked failed but still gets the
        // child.
        EXPECT_TRUE(child->WaitForStderr("listening as the running instance", 30s)) << child->Stderr();
        return child;
    }
    int Run(const ProgramFolder& folder, const std::vector<std::string>& arguments,
            std::map<std::string, std::string> extra = {}) const
    {
        auto environment = Environment();
        // merge only adds names that are not there yet: a variable that Environment() sets keeps
        // its value, whatever `extra` holds for it.
        environment.merge(extra);
        ChildProcess child(folder.Executable(), arguments, environment);
        // -1 stands for a child without an exit status after 30 seconds, and differs from the 0, 1
        // and 2 that the tests expect.
        return child.Wait(30s).value_or(-1);
    }

    // Shared by the starts of one test, so that a later start meets the instance an earlier one
    // left running.
    ProgramSession m_session;
};

TEST_F(WaylandTest, MainWindowAndViewerShowWithTheirTitleAndTheHandheldsSize)
{
    ProgramFolder folder;
    const auto application = StartInstance(folder);
    fs::copy_file(VISTALOOM_GLIMMERPANE, folder.Path() / "Glimmerpane");
    ChildProcess viewer(folder.Path() / "Glimmerpane", {}, Environment());

    const struct {
        const char* title;
        int pid;
        const char* appId;  // "" where it does not matter
    } windows[] = {
        {"Vistaloom", application->Pid(), VISTALOOM_APP_ID},  // the desktop entry's, for its icon
        {"Glimmerpane", viewer.Pid(), ""},
    };
    for (const auto& window : windows) {
        // Waiting goes by title, counting by process, so a window of the same title from elsewhere
        // does not disturb the result.
        const auto shown = Of(g_weston->WaitForToplevels(window.title), window.pid);
        ASSERT_EQ(shown.size(), 1u) << window.title << "\n" << g_weston->SceneGraph().value_or("");
        EXPECT_EQ(shown[0].contentWidth, 480) << window.title;
        EXPECT_EQ(shown[0].contentHeight, 640) << window.title;
        if (*window.appId) {
            EXPECT_EQ(shown[0].appId, window.appId);
        }
    }
}

TEST_F(WaylandTest, ProgressGivesTheSameExitStatusesAsOnX11)
{
    ProgramFolder folder;
    EXPECT_EQ(Run(folder, {"--progress", "50"}), 1);  // none runs
    const auto application = StartInstance(folder);
    EXPECT_EQ(Run(folder, {"--progress", "50"}), 0);
    // A value that is not a number gives 2 even though an instance runs, which keeps it apart from
    // the 1 for no instance.
    EXPECT_EQ(Run(folder, {"--progress", "fifty"}), 2);
    EXPECT_EQ(Run(folder, {"--progress", "100"}), 0);
    // Wait without a value means the application still runs: progress of 100 must not end it.
    EXPECT_FALSE(application->Wait(0ms).has_value()) << application->Stderr();
}

TEST_F(WaylandTest, SecondStartHandsOverItsActivationTokenAndLeavesOneWindow)
{
    ProgramFolder folder;
    const auto application = StartInstance(folder);
    // The window has to be up before the second start, which is to raise it and not open another.
    ASSERT_EQ(Of(g_weston->WaitForToplevels("Vistaloom"), application->Pid()).size(), 1u);

    // Weston has no xdg-activation: a token goes unused there, and nothing waits for it.
    const struct {
        const char* variable;
        const char* value;
        bool passed;
    } starts[] = {
        {"XDG_ACTIVATION_TOKEN", "weston-test-token-1", true},
        {"DESKTOP_STARTUP_ID", "launcher-1-host_TIME42", true},  // an X11 launcher's
        {"XDG_ACTIVATION_TOKEN", "two words", false},            // cannot be passed on: left out
    };
    // Both counts run over the whole log, which grows with each start: raised goes 1, 2, 3 while
    // withToken goes 1, 2, 2, as the third token is left out.
    std::size_t raised = 0;
    std::size_t withToken = 0;
    for (const auto& start : starts) {
        EXPECT_EQ(Run(folder, {}, {{start.variable, start.value}}), 0) << start.value;
        ++raised;
        withToken += start.passed ? 1 : 0;
        // The second start may end before the running instance has logged the raise, so the log is
        // polled.
        EXPECT_TRUE(testing_support::WaitUntil(
            [&] { return Count(application->Stderr(), "raised by a second start") == raised; }, 20s))
            << start.value;
        EXPECT_EQ(Count(application->Stderr(), "with an activation token"), withToken)
            << start.value << "\n" << application->Stderr();
    }

    // Chosen by title and application id and not by process, so a window opened by one of the
    // later starts would be counted too.
    std::vector<Toplevel> windows;
    for (const Toplevel& toplevel : g_weston->Toplevels()) {
        if (toplevel.title == "Vistaloom" && toplevel.appId == VISTALOOM_APP_ID)
            windows.push_back(toplevel);
    }
    ASSERT_EQ(windows.size(), 1u) << g_weston->SceneGraph().value_or("");
    EXPECT_EQ(windows[0].pid, application->Pid());
    EXPECT_FALSE(application->Wait(0ms).has_value());
}

// The job's dialogs, shown by this process on the compositor.
class WaylandJobTest : public stitch_job::StitchJobTest {
protected:
    void SetUp() override { RequireWeston(); }

    // `dialog` shows on the compositor at its own size, above the main dialog, which the compositor
    // knows as its parent.
    void ExpectShownAboveTheMainDialog(QDialog& dialog)
    {
        // A widget has no window handle until its native window exists, and the next check uses
        // the handle.
        ASSERT_TRUE(dialog.windowHandle());
        EXPECT_EQ(dialog.windowHandle()->transientParent(), m_dialog->windowHandle())
            << dialog.windowTitle().toStdString();
        const std::string title = dialog.windowTitle().toStdString();
        std::vector<Toplevel> ours;
        // The windows belong to this process, so its event loop must run for them to appear.
        // `ours` is filled anew at each poll and ends as the list in which the title was found.
        const bool shown = QTest::qWaitFor(
            [&] {
                ours = Of(g_weston->Toplevels(), getpid());
                return std::any_of(ours.begin(), ours.end(),
                                   [&](const Toplevel& toplevel) { return toplevel.title == title; });
            },
            stitch_job::kGenerousMs);
        ASSERT_TRUE(shown) << title << "\n" << g_weston->SceneGraph().value_or("");
        // The dialog and the main dialog at least; the checks below read the first entry and
        // search from the second.
        ASSERT_GE(ours.size(), 2u);
        EXPECT_EQ(ours[0].title, title) << "the topmost of this process's windows";
        EXPECT_EQ(ours[0].contentWidth, dialog.width()) << title;
        EXPECT_EQ(ours[0].contentHeight, dialog.height()) << title;
        // The list runs from the topmost window down, so a match after the first entry lies below
        // the dialog.
        EXPECT_TRUE(std::any_of(ours.begin() + 1, ours.end(),
                                [](const Toplevel& toplevel) { return toplevel.title == "Vistaloom"; }));
    }
};

TEST_F(WaylandJobTest, SelectImagePickTwoAndOkRunsTheJobWithItsDialogsInFront)
{
    // Held, so that the progress dialog stays up until its checks are done.
    m_tools.Install("Quiltwise", Tool::Held);
    m_tools.Install("Glimmerpane", Tool::Present);
    // Each picture gets a different number, so the 48 in the job file can come only from p1.jpg.
    Jpeg("p1.jpg", 48);
    Jpeg("p2.jpg", 64);
    Jpeg("p3.jpg", 80);

    // Both handlers are set before the click, because the dialogs they serve open and close in the
    // course of it.
    WhenShown<CImagePickerDlg>([this](CImagePickerDlg& picker) {
        ExpectShownAboveTheMainDialog(picker);
        EXPECT_EQ(picker.size(), QSize(480, 640));
        TapRow(picker, 2);
        // Ctrl adds the row to the selection; a plain tap would replace p3 with p1.
        TapRow(picker, 0, Qt::ControlModifier);
        TapCommand(picker, &CImagePickerDlg::Commands::pickOk);
    });
    WhenShown<CDlgProcessInfo>([this](CDlgProcessInfo& progress) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_tools.Logged("Quiltwise start"); }, stitch_job::kGenerousMs));
        ExpectShownAboveTheMainDialog(progress);
        m_tools.Release("Quiltwise");
    });
    ClickSelectImage();

    const std::string folder = m_pictures.string() + "/";
    // Two pictures, the first one's 48, then the paths in the list's order, p1 before p3, although
    // p3 was tapped first.
    EXPECT_EQ(JobFile(), "2\r\n48\r\n" + folder + "p1.jpg\r\n" + folder + "p3.jpg\r\n");
    // The progress dialog can end before the viewer does, so the log is compared only after the
    // viewer's last line.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_tools.Logged("Glimmerpane end"); }, stitch_job::kGenerousMs));
    const std::vector<std::string> expected{"Quiltwise start", "Quiltwise end", "Glimmerpane start",
                                            "Glimmerpane end"};
    EXPECT_EQ(m_tools.Events(), expected);
    EXPECT_EQ(m_windows.Of("CDlgProcessInfo").size(), 2u);
}

}  // namespace

// Weston comes up before the application object, which then runs on it like any client; listing
// the tests needs neither.
int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    std::unique_ptr<Weston> weston;
    if (const auto program = display_servers::FindProgram("weston")) {
        weston = std::make_unique<Weston>(*program);
        if (weston->Ready())
            g_weston = weston.get();
    }
    if (g_weston) {
        qputenv("QT_QPA_PLATFORM", "wayland");
        // Widgets draw into shared memory. Mesa's EGL, which Qt would load too, unloads its driver at
        // exit and leaves LeakSanitizer the driver's buffers in a module it can no longer name.
        qputenv("QT_WAYLAND_CLIENT_BUFFER_INTEGRATION", "none");
        qputenv("WAYLAND_DISPLAY", g_weston->Socket().c_str());
        qputenv("XDG_RUNTIME_DIR", g_weston->RuntimeDir().c_str());
        qunsetenv("DISPLAY");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    std::setlocale(LC_ALL, "C");
    return RUN_ALL_TESTS();
}
