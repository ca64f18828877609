/*
 * Runs the tool runner against a real progress dialog, with recording tools that log their start
 * and end in a folder. Each job reports through the callback that BeginJob gives, and the tests
 * check the event order while the dialog is open, not yet shown or already destroyed. The last
 * test runs a separate program instead, to see what its exit leaves behind.
 */
#include "progress/CDlgProcessInfo.h"
#include "tests/support/ModalDialog.h"
#include "tests/app/ToolFolder.h"
#include "app/ToolRunner.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace {

using namespace std::chrono_literals;
using testing_support::WaitUntil;
using Tool = ToolFolder::Tool;

constexpr int kGenerousMs = 30000;
using testing_support::RunModal;

// Polls while running Qt's event loop, so the open dialog still gets its events; gives false once
// 30000 ms pass without the condition.
bool WaitProcessingEvents(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, kGenerousMs);
}

void StartJob(ToolRunners& runners, CDlgProcessInfo& dialog, const ToolFolder& folder)
{
    ASSERT_TRUE(runners.Start(folder.AppDir(), dialog.BeginJob()));
}

TEST(ToolRunnerDialogTest, DialogStaysWhileTheStitcherRunsAndEndsWhenItEnds)
{
    ToolFolder folder;
    folder.Install("Quiltwise", Tool::Held);
    folder.Install("Glimmerpane", Tool::Present);
    CDlgProcessInfo dialog;
    // Declared after the dialog and so destroyed first: the runner's thread is joined while the
    // dialog still exists.
    ToolRunners runners;
    StartJob(runners, dialog, folder);

    const int result = RunModal(dialog, [&] {
        ASSERT_TRUE(WaitProcessingEvents([&] { return folder.Logged("Quiltwise start"); }));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(folder.Logged("Glimmerpane start"));
        // Nothing else ends the dialog: the held stitcher ends, the runner reports, and RunModal
        // returns.
        folder.Release("Quiltwise");
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(folder.Logged("Quiltwise end"));

    // The viewer starts only after the report that closes the dialog, so it may still be running
    // here.
    ASSERT_TRUE(WaitUntil([&] { return folder.Logged("Glimmerpane end"); }, 30s));
    const std::vector<std::string> expected{"Quiltwise start", "Quiltwise end", "Glimmerpane start",
                                            "Glimmerpane end"};
    EXPECT_EQ(folder.Events(), expected);
}

TEST(ToolRunnerDialogTest, MissingStitcherEndsTheDialogAsSoonAsItIsShown)
{
    ToolFolder folder;
    folder.Install("Glimmerpane", Tool::Present);
    CDlgProcessInfo dialog;
    ToolRunners runners;
    StartJob(runners, dialog, folder);
    // The viewer runs, so the report is on its way; it arrives before the dialog is shown.
    ASSERT_TRUE(WaitUntil([&] { return folder.Logged("Glimmerpane start"); }, 30s));
    QCoreApplication::processEvents();

    // The empty action closes nothing, so Accepted can only come from the job's report.
    EXPECT_EQ(RunModal(dialog, [] {}), QDialog::Accepted);
    EXPECT_EQ(dialog.Bar().GetPos(), 100);
}

TEST(ToolRunnerDialogTest, RunnerOutlivesTheDialogItReportsTo)
{
    ToolFolder folder;
    folder.Install("Quiltwise", Tool::Held);
    folder.Install("Glimmerpane", Tool::Present);
    ToolRunners runners;
    auto dialog = std::make_unique<CDlgProcessInfo>();
    StartJob(runners, *dialog, folder);
    ASSERT_TRUE(WaitUntil([&] { return folder.Logged("Quiltwise start"); }, 30s));

    // The stitcher is still held, so the report cannot have been sent before the dialog is
    // destroyed.
    dialog.reset();
    folder.Release("Quiltwise");
    // The viewer starts only after the runner has reported to the gone dialog.
    ASSERT_TRUE(WaitUntil([&] { return folder.Logged("Glimmerpane end"); }, 30s));
    QCoreApplication::processEvents();
}

TEST(ToolRunnerDialogTest, ApplicationEndsCleanlyWhileItsRunnerWaitsAndTheToolGoesOn)
{
    ToolFolder folder;
    folder.Install("Quiltwise", Tool::Held);
    folder.Install("Glimmerpane", Tool::Present);
    std::filesystem::copy_file(VISTALOOM_RUNNER_EXIT_PROBE, folder.Path() / "probe");

    testing_support::ChildProcess application(folder.Path() / "probe", {},
                                              {{"QT_QPA_PLATFORM", "offscreen"}});
    // The tool is still held, so an exit within 30 s shows that the program does not wait for it.
    EXPECT_EQ(application.Wait(30s), 0) << application.Stderr();
    EXPECT_TRUE(WaitUntil([&] { return folder.Logged("Quiltwise start"); }, 30s));
    EXPECT_FALSE(folder.Logged("Quiltwise end"));
    // UBSan by default prints its finding and goes on, so the exit status alone could miss it.
    EXPECT_EQ(application.Stderr().find("Sanitizer"), std::string::npos) << application.Stderr();
    EXPECT_EQ(application.Stderr().find("runtime error"), std::string::npos) << application.Stderr();

    folder.Release("Quiltwise");
    EXPECT_TRUE(WaitUntil([&] { return folder.Logged("Quiltwise end"); }, 30s));
    // The runner went with the program, so nothing starts the viewer.
    EXPECT_EQ(folder.Events(), (std::vector<std::string>{"Quiltwise start", "Quiltwise end"}));
}

}  // namespace
