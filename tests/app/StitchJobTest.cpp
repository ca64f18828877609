// One stitching job end to end: the main dialog, the picker and the progress dialog driven through
// their widgets, the recording tools as stitcher and viewer in a temporary program folder, and the
// built program sending progress messages to this test process, which plays the running instance.
#include "settings/CAppSettings.h"
#include "progress/CDlgProcessInfo.h"
#include "picker/CDragSelectListCtrl.h"
#include "picker/CImagePickerDlg.h"
#include "app/CMainDlg.h"
#include "app/DialogLayout.h"
#include "res/DialogTemplates.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/SampleImages.h"
#include "platform/SingleInstance.h"
#include "tests/app/ToolFolder.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Tool = ToolFolder::Tool;

constexpr int kGenerousMs = 30000;

bool Contains(const std::vector<std::string>& events, const std::string& event)
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

// Top-level dialogs of a given kind as they show and hide, with the tools' log at that moment.
class WindowLog : public QObject {
public:
    struct Entry {
        const char* className;
        bool shown;
        std::vector<std::string> toolEvents;
    };

    explicit WindowLog(const ToolFolder& tools)
        : m_tools(tools)
    {
        qApp->installEventFilter(this);
    }

    std::vector<Entry> Of(const char* className) const
    {
        std::vector<Entry> entries;
        for (const Entry& entry : m_entries) {
            if (std::string_view(entry.className) == className)
                entries.push_back(entry);
        }
        return entries;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool show = event->type() == QEvent::Show;
        if ((show || event->type() == QEvent::Hide) && !event->spontaneous() && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow()) {
            m_entries.push_back({watched->metaObject()->className(), show, m_tools.Events()});
        }
        return false;
    }

private:
    const ToolFolder& m_tools;
    std::vector<Entry> m_entries;
};

class StitchJobTest : public testing::Test {
protected:
    StitchJobTest()
    {
        std::setlocale(LC_ALL, "C.UTF-8");
        fs::permissions(m_runtime.Path(), fs::perms::owner_all, fs::perm_options::replace);
        fs::copy_file(VISTALOOM_EXE, m_tools.Path() / "vistaloom");
        m_executable = fs::canonical(m_tools.Path() / "vistaloom");
        // Only an existing settings file is written back at exit.
        WriteFile(m_tools.Path() / "configImage.ini", "[AppConfig]\r\n");
        m_pictures = fs::canonical(m_pictureRoot.Path()) / "Storage Card" / "PPC";
        fs::create_directories(m_pictures);

        m_settings = std::make_unique<CAppSettings>(m_executable.string());
        m_settings->m_strIDCardEXE = Folder();
        m_dialog = std::make_unique<CMainDlg>(nullptr, CMainDlg::ScreenSizeProvider{}, m_settings.get());
        m_instance = std::make_unique<platform::SingleInstance>(
            QString::fromStdString(m_runtime.Path().string()), QString::fromStdString(m_executable.string()));
        EXPECT_EQ(m_instance->Claim({protocol::InstanceMessage::Kind::Raise, 0}, 1, 0ms),
                  platform::SingleInstance::Outcome::Primary);
        QObject::connect(m_instance.get(), &platform::SingleInstance::messageReceived, m_dialog.get(),
                         &CMainDlg::OnInstanceMessage);
        m_dialog->show();

        // A fault must fail the test, not hang it.
        QObject::connect(&m_watchdog, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "timed out in " << dialog->metaObject()->className();
                dialog->done(testing_support::kDialogTimedOut);
            }
        });
        m_watchdog.start(kGenerousMs);
    }
    ~StitchJobTest() override { std::setlocale(LC_ALL, "C"); }

    std::wstring Folder() const { return m_pictures.wstring() + L"/"; }
    void Jpeg(const std::string& name, int width) const
    {
        WriteFile(m_pictures / name, samples::EncodeJpeg({.width = width, .height = 16}));
    }
    std::optional<std::string> JobFile() const { return ReadFile(m_tools.Path() / "stitch.txt"); }

    // Calls `drive` inside the modal loop of the first dialog of kind T that shows from now on.
    template <typename T> void WhenShown(std::function<void(T&)> drive)
    {
        auto* poll = new QTimer(&m_timers);
        QObject::connect(poll, &QTimer::timeout, [poll, drive = std::move(drive)] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll->stop();
            drive(*dialog);
        });
        poll->start(10);
    }

    void ClickSelectImage()
    {
        auto* button = qobject_cast<QPushButton*>(FindControl(m_dialog.get(), res::IDC_SELECT_IMAGE));
        ASSERT_TRUE(button);
        // Returns once the job's dialogs have ended.
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static void TapRow(CImagePickerDlg& picker, int row, Qt::KeyboardModifiers modifiers = {})
    {
        QAbstractItemView& list = *picker.m_list;
        const QPoint centre = list.visualRect(list.model()->index(row, 0)).center();
        QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, centre);
    }
    static void TapCommand(CImagePickerDlg& picker, QAction* CImagePickerDlg::Commands::*command)
    {
        QWidget* button = picker.CommandBar()->widgetForAction(picker.CommandActions().*command);
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Picks the rows `rows` of the start folder, in that order, and taps OK.
    void PickRows(std::vector<int> rows)
    {
        WhenShown<CImagePickerDlg>([rows](CImagePickerDlg& picker) {
            for (std::size_t i = 0; i < rows.size(); ++i)
                TapRow(picker, rows[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
            TapCommand(picker, &CImagePickerDlg::Commands::pickOk);
        });
    }

    // Runs the program folder's copy of the program with `arguments`, without a display, while
    // this process goes on serving its socket. Returns its exit status.
    int RunProgram(const std::vector<std::string>& arguments, const fs::path& executable = {})
    {
        ChildProcess child(executable.empty() ? m_executable : executable, arguments,
                           {{"XDG_RUNTIME_DIR", m_runtime.Path().string()},
                            {"DISPLAY", ""},
                            {"WAYLAND_DISPLAY", ""},
                            {"QT_QPA_PLATFORM", ""}});
        EXPECT_TRUE(QTest::qWaitFor([&] { return child.Wait(0ms).has_value(); }, kGenerousMs));
        m_lastStderr = child.Stderr();
        return child.Wait(0ms).value_or(-1);
    }
    // Sends "progress `value`" with the program; once it says the message was taken, also waits
    // until this process has handled it.
    int SendProgress(const std::string& value)
    {
        QSignalSpy handled(m_instance.get(), &platform::SingleInstance::messageReceived);
        const int status = RunProgram({"--progress", value});
        if (status == 0) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return handled.size() == 1; }, kGenerousMs)) << value;
        }
        return status;
    }

    // Ends the program as its process end would, the settings record last, and returns the
    // folder that its settings file then remembers.
    std::string EndProgramAndReadFolder()
    {
        m_instance.reset();
        m_dialog.reset();
        m_settings.reset();
        return RememberedFolder(ReadFile(m_tools.Path() / "configImage.ini").value_or(""));
    }

    ToolFolder m_tools;
    TempDir m_runtime;
    TempDir m_pictureRoot;
    fs::path m_executable;
    fs::path m_pictures;
    WindowLog m_windows{m_tools};
    QObject m_timers;
    QTimer m_watchdog;
    std::unique_ptr<CAppSettings> m_settings;
    std::unique_ptr<CMainDlg> m_dialog;
    std::unique_ptr<platform::SingleInstance> m_instance;
    std::string m_lastStderr;
};

TEST_F(StitchJobTest, ThreeImagesStitchThenViewAndTheFolderIsRemembered)
{
    m_tools.Install("Quiltwise", Tool::Held);
    m_tools.Install("Glimmerpane", Tool::Present);
    Jpeg("p1.jpg", 48);
    Jpeg("p2.jpg", 64);
    Jpeg("p3.jpg", 80);

    PickRows({2, 0, 1});  // selection order does not matter, display order does
    WhenShown<CDlgProcessInfo>([this](CDlgProcessInfo& progress) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_tools.Logged("Quiltwise start"); }, kGenerousMs));
        EXPECT_EQ(progress.Bar().GetPos(), 0);
        EXPECT_EQ(QApplication::activeModalWidget(), &progress);
        EXPECT_FALSE(m_tools.Logged("Glimmerpane start"));
        m_tools.Release("Quiltwise");
    });
    ClickSelectImage();

    const std::string folder = m_pictures.string() + "/";
    EXPECT_EQ(JobFile(),
              "3\r\n48\r\n" + folder + "p1.jpg\r\n" + folder + "p2.jpg\r\n" + folder + "p3.jpg\r\n");

    // Shown once while the stitcher ran, and ended by its end.
    const auto progress = m_windows.Of("CDlgProcessInfo");
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_TRUE(progress[0].shown);
    EXPECT_FALSE(Contains(progress[0].toolEvents, "Quiltwise end"));
    EXPECT_FALSE(progress[1].shown);
    EXPECT_TRUE(Contains(progress[1].toolEvents, "Quiltwise end"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return m_tools.Logged("Glimmerpane end"); }, kGenerousMs));
    const std::vector<std::string> expected{"Quiltwise start", "Quiltwise end", "Glimmerpane start",
                                            "Glimmerpane end"};
    EXPECT_EQ(m_tools.Events(), expected);
    // Started without arguments, from the program's own working folder.
    EXPECT_NE(m_tools.StartLine("Quiltwise").find(" args=0 "), std::string::npos);
    EXPECT_TRUE(m_dialog->isVisible());

    EXPECT_EQ(EndProgramAndReadFolder(), folder);
}

TEST_F(StitchJobTest, OkWithNoFileWritesCountZeroRunsNothingAndRemembersTheFolder)
{
    m_tools.Install("Quiltwise", Tool::Present);
    m_tools.Install("Glimmerpane", Tool::Present);
    Jpeg("p1.jpg", 48);
    fs::create_directories(m_pictures / "empty");

    // A tap enables OK; moving to another folder keeps OK but leaves no file chosen.
    WhenShown<CImagePickerDlg>([](CImagePickerDlg& picker) {
        TapRow(picker, 0);
        const QList<QTreeWidgetItem*> found
            = picker.m_tree->findItems("empty", Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        picker.m_tree->scrollToItem(found.front());
        const QRect item = picker.m_tree->visualItemRect(found.front());
        QTest::mouseClick(picker.m_tree->viewport(), Qt::LeftButton, {}, item.center());
        TapCommand(picker, &CImagePickerDlg::Commands::pickOk);
    });
    ClickSelectImage();

    EXPECT_EQ(JobFile(), "0\r\n");
    EXPECT_TRUE(m_windows.Of("CDlgProcessInfo").empty());
    QTest::qWait(200);  // a runner that was started by mistake would have logged by now
    EXPECT_TRUE(m_tools.Events().empty());
    EXPECT_EQ(EndProgramAndReadFolder(), m_pictures.string() + "/empty/");
}

TEST_F(StitchJobTest, RootFolderIsRememberedAsASingleSlash)
{
    m_tools.Install("Quiltwise", Tool::Present);
    m_settings->m_strIDCardEXE = L"/";
    WhenShown<CImagePickerDlg>([](CImagePickerDlg& picker) {
        EXPECT_EQ(picker.m_strFolder, L"/");
        // Enter is the picker's OK without a file.
        QTest::keyClick(picker.m_list, Qt::Key_Return);
    });
    ClickSelectImage();

    EXPECT_EQ(JobFile(), "0\r\n");
    EXPECT_TRUE(m_windows.Of("CDlgProcessInfo").empty());
    EXPECT_EQ(EndProgramAndReadFolder(), "/");
}

TEST_F(StitchJobTest, FirstImageThatDoesNotDecodeStartsNoRunnerAndNoDialog)
{
    m_tools.Install("Quiltwise", Tool::Present);
    m_tools.Install("Glimmerpane", Tool::Present);
    WriteFile(m_pictures / "a.jpg", "not a picture");
    Jpeg("b.jpg", 64);

    PickRows({0, 1});
    ClickSelectImage();

    EXPECT_EQ(JobFile(), "2\r\n");
    EXPECT_TRUE(m_windows.Of("CDlgProcessInfo").empty());
    QTest::qWait(200);  // a runner that was started by mistake would have logged by now
    EXPECT_TRUE(m_tools.Events().empty());
    EXPECT_EQ(m_settings->m_strIDCardEXE, Folder());
}

TEST_F(StitchJobTest, CancelledPickerChangesNothing)
{
    m_tools.Install("Quiltwise", Tool::Present);
    Jpeg("p1.jpg", 48);
    m_settings->m_strIDCardEXE = m_pictures.wstring() + L"/missing/deeper/";

    WhenShown<CImagePickerDlg>([](CImagePickerDlg& picker) {
        TapRow(picker, 0);
        TapCommand(picker, &CImagePickerDlg::Commands::pickCancel);
    });
    ClickSelectImage();

    EXPECT_FALSE(JobFile().has_value());
    EXPECT_EQ(m_settings->m_strIDCardEXE, m_pictures.wstring() + L"/missing/deeper/");
    EXPECT_TRUE(m_windows.Of("CDlgProcessInfo").empty());
}

TEST_F(StitchJobTest, ProgressFromAnotherProcessMovesTheBarAndExactlyHundredEndsTheDialog)
{
    m_tools.Install("Quiltwise", Tool::Held);
    m_tools.Install("Glimmerpane", Tool::Present);
    Jpeg("p1.jpg", 48);

    PickRows({0});
    WhenShown<CDlgProcessInfo>([this](CDlgProcessInfo& progress) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_tools.Logged("Quiltwise start"); }, kGenerousMs));
        const struct {
            const char* value;
            int position;
        } steps[] = {
            {"50", 50},
            {"101", 101},  // outside the bar's range, passed on unchanged; the dialog stays
            {"99", 99},
            {"-1", -1},
        };
        for (const auto& step : steps) {
            EXPECT_EQ(SendProgress(step.value), 0) << step.value << m_lastStderr;
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return progress.Bar().GetPos() == step.position; }, kGenerousMs))
                << step.value;
            EXPECT_TRUE(progress.isVisible()) << step.value;
        }
        EXPECT_EQ(SendProgress("100"), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !progress.isVisible(); }, kGenerousMs));
    });
    ClickSelectImage();

    // The message ended the dialog while the stitcher still runs; the viewer waits for it.
    const auto progress = m_windows.Of("CDlgProcessInfo");
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_FALSE(m_tools.Logged("Quiltwise end"));
    EXPECT_TRUE(m_dialog->isEnabled());

    // With no dialog shown, a message is taken and does nothing.
    EXPECT_EQ(SendProgress("30"), 0);
    EXPECT_EQ(m_windows.Of("CDlgProcessInfo").size(), 2u);

    m_tools.Release("Quiltwise");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_tools.Logged("Glimmerpane end"); }, kGenerousMs));
    EXPECT_EQ(m_windows.Of("CDlgProcessInfo").size(), 2u);
}

TEST_F(StitchJobTest, ProgressWhileNoJobOrThePickerRunsDoesNothing)
{
    Jpeg("p1.jpg", 48);
    // No job: taken (the instance runs), no dialog shows.
    EXPECT_EQ(SendProgress("100"), 0) << m_lastStderr;
    EXPECT_EQ(SendProgress("50"), 0);

    WhenShown<CImagePickerDlg>([this](CImagePickerDlg& picker) {
        EXPECT_EQ(SendProgress("100"), 0);
        EXPECT_TRUE(picker.isVisible());
        TapCommand(picker, &CImagePickerDlg::Commands::pickCancel);
    });
    ClickSelectImage();
    EXPECT_TRUE(m_windows.Of("CDlgProcessInfo").empty());

    // The next job's dialog starts at 0 and waits for its own stitcher.
    m_tools.Install("Quiltwise", Tool::Held);
    PickRows({0});
    WhenShown<CDlgProcessInfo>([this](CDlgProcessInfo& progress) {
        EXPECT_EQ(progress.Bar().GetPos(), 0);
        EXPECT_TRUE(progress.isVisible());
        m_tools.Release("Quiltwise");
    });
    ClickSelectImage();
    EXPECT_TRUE(m_tools.Logged("Quiltwise end"));
}

TEST_F(StitchJobTest, SecondJobMayStartWhileTheFirstViewerRuns)
{
    m_tools.Install("Quiltwise", Tool::Present);
    m_tools.Install("Glimmerpane", Tool::Held);
    Jpeg("p1.jpg", 48);
    Jpeg("p2.jpg", 64);

    PickRows({0});
    ClickSelectImage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_tools.Logged("Glimmerpane start"); }, kGenerousMs));
    EXPECT_EQ(JobFile(), "1\r\n48\r\n" + m_pictures.string() + "/p1.jpg\r\n");

    PickRows({1});
    ClickSelectImage();
    EXPECT_EQ(JobFile(), "1\r\n64\r\n" + m_pictures.string() + "/p2.jpg\r\n");
    EXPECT_EQ(m_windows.Of("CDlgProcessInfo").size(), 4u);
    m_tools.Release("Glimmerpane");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto events = m_tools.Events();
            return std::count(events.begin(), events.end(), "Glimmerpane end") == 2;
        },
        kGenerousMs));
}

TEST_F(StitchJobTest, SecondStartDuringAJobKeepsTheJobsDialogInFront)
{
    m_tools.Install("Quiltwise", Tool::Held);
    Jpeg("p1.jpg", 48);

    PickRows({0});
    WhenShown<CDlgProcessInfo>([this](CDlgProcessInfo& progress) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(&progress));
        platform::SingleInstance secondStart(QString::fromStdString(m_runtime.Path().string()),
                                             QString::fromStdString(m_executable.string()));
        QSignalSpy handled(m_instance.get(), &platform::SingleInstance::messageReceived);
        EXPECT_TRUE(secondStart.Send({protocol::InstanceMessage::Kind::Raise, 0}));
        EXPECT_TRUE(handled.wait(kGenerousMs));
        EXPECT_TRUE(progress.isVisible());
        EXPECT_EQ(QApplication::activeWindow(), &progress);
        m_tools.Release("Quiltwise");
    });
    ClickSelectImage();
    EXPECT_TRUE(m_tools.Logged("Quiltwise end"));
}

TEST_F(StitchJobTest, ProgressExitStatusTellsWhetherTheRunningInstanceTookIt)
{
    // Another copy of the program is another instance, and none of that runs.
    testing_support::ProgramFolder other;
    EXPECT_EQ(RunProgram({"--progress", "50"}, fs::canonical(other.Executable())), 1);
    EXPECT_EQ(std::count(m_lastStderr.begin(), m_lastStderr.end(), '\n'), 1) << m_lastStderr;

    EXPECT_EQ(SendProgress("50"), 0) << m_lastStderr;
    EXPECT_EQ(m_lastStderr, "");

    m_instance.reset();
    EXPECT_EQ(RunProgram({"--progress", "50"}), 1);
}

struct JobCase {
    const wchar_t* folder;
    std::vector<std::wstring> names;
    StitchJob job;
};

class MakeStitchJobTest : public testing::TestWithParam<JobCase> { };

TEST_P(MakeStitchJobTest, FolderIsFollowedDirectlyByEachName)
{
    EXPECT_EQ(MakeStitchJob(GetParam().folder, GetParam().names), GetParam().job);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakeStitchJobTest,
    testing::Values(
        // The picker's usual folder, names kept in the order given.
        JobCase{L"/Storage Card/PPC/",
                {L"p2.jpg", L"p1.jpg"},
                {L"/Storage Card/PPC/p2.jpg", L"/Storage Card/PPC/p1.jpg"}},
        // The root folder: one slash before each name.
        JobCase{L"/", {L"a.jpg"}, {L"/a.jpg"}},
        // A start folder without its trailing slash, as the picker may hand back: nothing inserted.
        JobCase{L"/pics", {L"a.jpg"}, {L"/picsa.jpg"}},
        // No names: an empty job.
        JobCase{L"/pics/", {}, {}}));

}  // namespace
