#pragma once

// One stitching job end to end: the main dialog, the picker and the progress dialog driven through
// their widgets in this process, the recording tools as stitcher and viewer in a temporary program
// folder, and the built program sending progress messages to this process, which plays the
// running instance. Runs on whatever platform the test's application uses.
#include "settings/CAppSettings.h"
#include "progress/CDlgProcessInfo.h"
#include "picker/CDragSelectListCtrl.h"
#include "picker/CImagePickerDlg.h"
#include "app/CMainDlg.h"
#include "app/DialogLayout.h"
#include "res/DialogTemplates.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/SamplePictures.h"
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

namespace stitch_job {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Tool = ToolFolder::Tool;

inline constexpr int kGenerousMs = 30000;

inline bool Contains(const std::vector<std::string>& events, const std::string& event)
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
        WriteFile(m_pictures / name, samples::EncodeJpeg(samples::Photo(width, 16)));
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

}  // namespace stitch_job
