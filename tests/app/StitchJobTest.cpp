// One stitching job end to end, offscreen; see StitchJobFixture.h.
#include "tests/app/RunnerThreads.h"
#include "tests/app/StitchJobFixture.h"
#include "tests/support/SamplePictures.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace stitch_job;

// Follows one whole job while the stitcher is held, so what must be true during the run is checked
// without racing the tool. The handlers for both dialogs are set up before the click, because
// ClickSelectImage() returns only when the job's dialogs have ended.
TEST_F(StitchJobTest, ThreeImagesStitchThenViewAndTheFolderIsRemembered)
{
    m_tools.Install("Quiltwise", Tool::Held);
    m_tools.Install("Glimmerpane", Tool::Present);
    // The three widths differ so that the job file shows which picture was measured.
    Jpeg("p1.jpg", 48);
    Jpeg("p2.jpg", 64);
    Jpeg("p3.jpg", 80);

    PickRows({2, 0, 1});  // selection order does not matter, display order does
    WhenShown<CDlgProcessInfo>([this](CDlgProcessInfo& progress) {
        // A failed ASSERT leaves only this lambda. The stitcher then stays held and the dialog
        // open until the fixture's watchdog closes it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_tools.Logged("Quiltwise start"); }, kGenerousMs));
        EXPECT_EQ(progress.Bar().GetPos(), 0);
        EXPECT_EQ(QApplication::activeModalWidget(), &progress);
        EXPECT_FALSE(m_tools.Logged("Glimmerpane start"));
        m_tools.Release("Quiltwise");
    });
    ClickSelectImage();

    const std::string folder = m_pictures.string() + "/";
    // The lines are the count, the width of the first picture in display order, then the paths.
    // Here that is 3, then 48 from p1.jpg, although p3.jpg was tapped first.
    EXPECT_EQ(JobFile(),
              "3\r\n48\r\n" + folder + "p1.jpg\r\n" + folder + "p2.jpg\r\n" + folder + "p3.jpg\r\n");

    // Shown once while the stitcher ran, and ended by its end.
    const auto progress = m_windows.Of("CDlgProcessInfo");
    // One show and one hide make two entries, each with a copy of the tools' log from that moment.
    // That allows the order of dialog and stitcher to be checked afterwards. It is an ASSERT
    // because the lines below index both entries.
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_TRUE(progress[0].shown);
    EXPECT_FALSE(Contains(progress[0].toolEvents, "Quiltwise end"));
    EXPECT_FALSE(progress[1].shown);
    EXPECT_TRUE(Contains(progress[1].toolEvents, "Quiltwise end"));

    // The click returned when the stitcher's end closed the dialog; the viewer runs after that, so
    // its end has to be waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_tools.Logged("Glimmerpane end"); }, kGenerousMs));
    const std::vector<std::string> expected{"Quiltwise start", "Quiltwise end", "Glimmerpane start",
                                            "Glimmerpane end"};
    EXPECT_EQ(m_tools.Events(), expected);
    // Started without arguments, from the program's own working folder.
    EXPECT_NE(m_tools.StartLine("Quiltwise").find(" args=0 "), std::string::npos);
    EXPECT_TRUE(m_dialog->isVisible());

    // This destroys the instance, the dialog and the settings, so it comes last: nothing after it
    // may use m_dialog or m_settings.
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
        // The click below uses viewport coordinates, so the item must be scrolled into view first
        // or the click would miss it.
        picker.m_tree->scrollToItem(found.front());
        const QRect item = picker.m_tree->visualItemRect(found.front());
        QTest::mouseClick(picker.m_tree->viewport(), Qt::LeftButton, {}, item.center());
        TapCommand(picker, &CImagePickerDlg::Commands::pickOk);
    });
    ClickSelectImage();

    // With no file chosen the count stands alone: no width line and no paths follow it.
    EXPECT_EQ(JobFile(), "0\r\n");
    EXPECT_TRUE(m_windows.Of("CDlgProcessInfo").empty());
    QTest::qWait(200);  // a runner that was started by mistake would have logged by now
    EXPECT_TRUE(m_tools.Events().empty());
    // The folder moved to is remembered, not the one where the first tap was made.
    EXPECT_EQ(EndProgramAndReadFolder(), m_pictures.string() + "/empty/");
}

TEST_F(StitchJobTest, RootFolderIsRememberedAsASingleSlash)
{
    m_tools.Install("Quiltwise", Tool::Present);
    // Replaces the start folder set by the fixture; this must happen before the click opens the
    // picker.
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

    // The count of 2 is there, but the width of a.jpg could not be read, so neither a width nor
    // any path follows, not even that of b.jpg, which does decode.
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
    // This folder does not exist, so the picker cannot show it as it stands. The text must still
    // come through a cancel unchanged.
    m_settings->m_strIDCardEXE = m_pictures.wstring() + L"/missing/deeper/";

    WhenShown<CImagePickerDlg>([](CImagePickerDlg& picker) {
        TapRow(picker, 0);
        TapCommand(picker, &CImagePickerDlg::Commands::pickCancel);
    });
    ClickSelectImage();

    // No value means that there is no job file at all, which differs from the "0" file left by an
    // OK without a choice.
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
        // Each position differs from the one before it (0 at the start, then 50, 101, 99, -1), so
        // the wait cannot pass on an old value. SendProgress() runs this process's event loop
        // while the child runs, inside the dialog's modal loop, which is how the message gets
        // handled.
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
    // Returns although the stitcher is still held, since the 100 sent above ended the dialog.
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
    // Still the one show and one hide: the stitcher's end must neither reopen nor close again a
    // dialog that has already gone.
    EXPECT_EQ(m_windows.Of("CDlgProcessInfo").size(), 2u);
}

TEST_F(StitchJobTest, ProgressWhileNoJobOrThePickerRunsDoesNothing)
{
    Jpeg("p1.jpg", 48);
    // No job: taken (the instance runs), no dialog shows.
    EXPECT_EQ(SendProgress("100"), 0) << m_lastStderr;
    EXPECT_EQ(SendProgress("50"), 0);

    WhenShown<CImagePickerDlg>([this](CImagePickerDlg& picker) {
        // 100 is the value that ends a progress dialog; it must not end whichever modal dialog
        // happens to be open.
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
        // The 50 and 100 sent earlier must not carry over into a new dialog.
        EXPECT_EQ(progress.Bar().GetPos(), 0);
        EXPECT_TRUE(progress.isVisible());
        m_tools.Release("Quiltwise");
    });
    ClickSelectImage();
    // No wait is needed: the dialog closes on the stitcher's end, so that line is in the log
    // before the click returns.
    EXPECT_TRUE(m_tools.Logged("Quiltwise end"));
}

TEST_F(StitchJobTest, SecondJobMayStartWhileTheFirstViewerRuns)
{
    m_tools.Install("Quiltwise", Tool::Present);
    m_tools.Install("Glimmerpane", Tool::Held);
    Jpeg("p1.jpg", 48);
    Jpeg("p2.jpg", 64);

    PickRows({0});
    // Returns with the viewer still to come, as the dialog lasts only as long as the stitcher.
    ClickSelectImage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_tools.Logged("Glimmerpane start"); }, kGenerousMs));
    EXPECT_EQ(JobFile(), "1\r\n48\r\n" + m_pictures.string() + "/p1.jpg\r\n");

    PickRows({1});
    ClickSelectImage();
    // The second job replaces the file: the count is 1 again and the width is 64, from p2.jpg.
    EXPECT_EQ(JobFile(), "1\r\n64\r\n" + m_pictures.string() + "/p2.jpg\r\n");
    // Two jobs, each with one show and one hide.
    EXPECT_EQ(m_windows.Of("CDlgProcessInfo").size(), 4u);
    // A release goes by tool name, so this one has to free both held viewers.
    m_tools.Release("Glimmerpane");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto events = m_tools.Events();
            // Logged() would be content with the first viewer's end, so the ends are counted.
            return std::count(events.begin(), events.end(), "Glimmerpane end") == 2;
        },
        kGenerousMs));
}

TEST_F(StitchJobTest, ProgramEndWhileTheStitcherRunsJoinsTheRunnerAndTheStitcherGoesOn)
{
    m_tools.Install("Quiltwise", Tool::Held);
    m_tools.Install("Glimmerpane", Tool::Present);
    Jpeg("p1.jpg", 48);

    PickRows({0});
    WhenShown<CDlgProcessInfo>([this](CDlgProcessInfo& progress) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_tools.Logged("Quiltwise start"); }, kGenerousMs));
        progress.accept();  // the user's OK; stitching goes on
    });
    ClickSelectImage();
    // The runner outlives its dialog: it is still waiting for the held stitcher.
    EXPECT_EQ(RunnerThreads(), 1);

    EXPECT_EQ(EndProgramAndReadFolder(), m_pictures.string() + "/");
    // Polled, since a thread's entry under /proc can outlast its join for a moment.
    EXPECT_TRUE(QTest::qWaitFor([] { return RunnerThreads() == 0; }, kGenerousMs));
    // The program's end did not wait for the stitcher, which is held until the release below.
    EXPECT_FALSE(m_tools.Logged("Quiltwise end"));

    m_tools.Release("Quiltwise");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_tools.Logged("Quiltwise end"); }, kGenerousMs));
    // The viewer is installed but never starts, because the runner that would have started it has
    // ended with the program.
    EXPECT_EQ(m_tools.Events(), (std::vector<std::string>{"Quiltwise start", "Quiltwise end"}));
}

TEST_F(StitchJobTest, SecondStartDuringAJobKeepsTheJobsDialogInFront)
{
    m_tools.Install("Quiltwise", Tool::Held);
    Jpeg("p1.jpg", 48);

    PickRows({0});
    WhenShown<CDlgProcessInfo>([this](CDlgProcessInfo& progress) {
        // Without this wait, the check of the active window below could fail merely because the
        // dialog had not become active yet.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&progress));
        // The same runtime folder and executable path as m_instance, so the message reaches that
        // instance. It only sends and never claims the role itself.
        platform::SingleInstance secondStart(QString::fromStdString(m_runtime.Path().string()),
                                             QString::fromStdString(m_executable.string()));
        QSignalSpy handled(m_instance.get(), &platform::SingleInstance::messageReceived);
        EXPECT_TRUE(secondStart.Send({protocol::InstanceMessage::Kind::Raise, 0}));
        // True only if the signal comes during this call, which also runs the event loop that
        // takes the message.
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
    // RunProgram() is called directly because the default executable would be this instance's own
    // copy.
    EXPECT_EQ(RunProgram({"--progress", "50"}, fs::canonical(other.Executable())), 1);
    EXPECT_EQ(std::count(m_lastStderr.begin(), m_lastStderr.end(), '\n'), 1) << m_lastStderr;

    EXPECT_EQ(SendProgress("50"), 0) << m_lastStderr;
    EXPECT_EQ(m_lastStderr, "");

    m_instance.reset();
    // The same copy that got 0 above now gets 1. SendProgress() cannot be used here, as it
    // attaches a spy to m_instance, which is gone.
    EXPECT_EQ(RunProgram({"--progress", "50"}), 1);
}

struct JobCase {
    // A bare pointer will do because the cases below pass string literals, which live as long as
    // the program.
    const wchar_t* folder;
    std::vector<std::wstring> names;
    StitchJob job;
};

class MakeStitchJobTest : public testing::TestWithParam<JobCase> { };

// The paths are plain concatenation, so the caller has to supply the slash: "/pics/" and "a.jpg"
// would give "/pics/a.jpg", while "/pics" gives "/picsa.jpg".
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
