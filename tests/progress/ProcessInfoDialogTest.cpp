/*
 * Drives the progress dialog through whole showings and checks when it ends and what its bar
 * shows. RunModal shows the dialog, runs the given callback while it is up and returns the
 * dialog's result. Progress comes in two ways: SetProgress acts at once on a showing, while the
 * reporter from BeginJob queues its value for the GUI thread and counts for that job alone. Either
 * way 100 ends the dialog with Accepted. Tests that expect a queued report to have no effect call
 * Settle first, so that it has had its chance to arrive.
 */
#include "progress/CDlgProcessInfo.h"
#include "tests/support/ModalDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPalette>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

using testing_support::RunModal;

// Lets queued calls and repaints run.
void Settle()
{
    // More than one pass, so that an event posted while another is handled gets its turn too.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

class ProcessInfoDialogTest : public testing::Test {
protected:
    QRgb BarPixel(int x)
    {
        // Grabbing renders the bar into an image, so the pixel reflects its current position
        // without waiting for a repaint on screen.
        return m_dialog.Bar().grab().toImage().pixel(x, m_dialog.Bar().height() / 2);
    }
    QRgb ButtonFace() { return m_dialog.Bar().palette().color(QPalette::Button).rgb(); }

    CDlgProcessInfo m_dialog;
};

TEST_F(ProcessInfoDialogTest, LayoutFollowsTemplate109)
{
    EXPECT_EQ(m_dialog.windowTitle(), "Processing,please waiting");
    EXPECT_EQ(m_dialog.font().pixelSize(), 24);
    // 0, 105, 169 × 17 dialog units.
    EXPECT_EQ(m_dialog.Bar().geometry(), QRect(0, 341, 465, 56));
    const QList<QLabel*> labels = m_dialog.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    // The label holds a three-byte UTF-8 character, so it is decoded explicitly. The last escape
    // ends before the p, which is not a hex digit.
    EXPECT_EQ(labels[0]->text(), QString::fromUtf8("Processing\xEF\xBC\x8Cplease waiting......"));
    EXPECT_EQ(labels[0]->geometry(), QRect(83, 426, 341, 45));

    const int result = RunModal(m_dialog, [this] {
        EXPECT_EQ(m_dialog.size(), QSize(480, 640));
        // Ends the showing so that RunModal can return.
        m_dialog.SetProgress(100);
    });
    EXPECT_EQ(result, QDialog::Accepted);
}

TEST_F(ProcessInfoDialogTest, FiftyShowsHalfThenHundredEndsIt)
{
    const int result = RunModal(m_dialog, [this] {
        m_dialog.SetProgress(50);
        EXPECT_EQ(m_dialog.Bar().GetPos(), 50);
        // The bar is 465 pixels wide, so 50 of 100 gives an extent of 232: column 0 is the
        // gradient's red and column 464 is still bare button face.
        EXPECT_EQ(BarPixel(0), qRgb(255, 0, 0));
        EXPECT_EQ(BarPixel(m_dialog.Bar().width() - 1), ButtonFace());
        EXPECT_TRUE(m_dialog.isVisible());

        // Values outside 0..100 move the bar and leave the dialog open.
        m_dialog.SetProgress(101);
        EXPECT_EQ(m_dialog.Bar().GetPos(), 101);
        EXPECT_TRUE(m_dialog.isVisible());
        m_dialog.SetProgress(99);
        EXPECT_TRUE(m_dialog.isVisible());

        m_dialog.SetProgress(100);
        EXPECT_EQ(m_dialog.Bar().GetPos(), 100);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(m_dialog.isVisible());

    // Once ended, another 100 changes nothing, not even the bar.
    m_dialog.SetProgress(100);
    // A lower value is ignored as well once the dialog has ended, so the bar keeps its 100.
    m_dialog.SetProgress(30);
    EXPECT_EQ(m_dialog.Bar().GetPos(), 100);
}

TEST_F(ProcessInfoDialogTest, EscapeDoesNothingWhileEnterAndTheCloseButtonEndItWithOk)
{
    struct Case {
        const char* name;
        std::function<void(CDlgProcessInfo&)> dismiss;
    };
    const Case cases[] = {
        {"Return", [](CDlgProcessInfo& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); }},
        {"Enter on the keypad",
         [](CDlgProcessInfo& dialog) { QTest::keyClick(&dialog, Qt::Key_Enter, Qt::KeypadModifier); }},
        {"close button", [](CDlgProcessInfo& dialog) { dialog.close(); }},
    };
    // One dialog serves all three cases, which also shows that it can be shown again after each
    // way of ending it.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const int result = RunModal(m_dialog, [&] {
            // Escape goes first and is given time to act; if it closed the dialog, the visibility
            // check would fail before the real dismissal is tried.
            QTest::keyClick(&m_dialog, Qt::Key_Escape);
            Settle();
            EXPECT_TRUE(m_dialog.isVisible());
            row.dismiss(m_dialog);
        });
        EXPECT_EQ(result, QDialog::Accepted);
    }
}

TEST_F(ProcessInfoDialogTest, EachShowingStartsFromZeroAndReportsWhileHiddenChangeNothing)
{
    // Nothing is shown yet, so the value is dropped and the bar stays at 0.
    m_dialog.SetProgress(40);
    EXPECT_EQ(m_dialog.Bar().GetPos(), 0);

    // The second round matters most: the first one left the bar at 100, and the next showing has
    // to begin at 0 again.
    for (int showing = 0; showing < 2; ++showing) {
        const int result = RunModal(m_dialog, [this] {
            // Neither starting value is a valid answer, so a GetRange that wrote nothing would be
            // noticed.
            int lower = -1, upper = -1;
            m_dialog.Bar().GetRange(lower, upper);
            EXPECT_EQ(lower, 0);
            EXPECT_EQ(upper, 100);
            EXPECT_EQ(m_dialog.Bar().GetPos(), 0);
            EXPECT_EQ(BarPixel(0), ButtonFace());
            m_dialog.SetProgress(70);
            m_dialog.SetProgress(100);
        });
        EXPECT_EQ(result, QDialog::Accepted);
    }
}

TEST_F(ProcessInfoDialogTest, JobReportBeforeShowingIsHeldOverAndEndsTheShowing)
{
    const CDlgProcessInfo::JobReporter report = m_dialog.BeginJob();
    report(100);
    Settle();  // the report arrives while nothing is shown
    EXPECT_FALSE(m_dialog.isVisible());

    // The callback is empty, so only the 100 held over from before the showing can end it.
    const int result = RunModal(m_dialog, [] {});
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(m_dialog.Bar().GetPos(), 100);

    // Held over for that one showing only.
    const int next = RunModal(m_dialog, [this] {
        // Gives a 100 that was wrongly kept from the previous showing the chance to close this
        // one.
        Settle();
        EXPECT_TRUE(m_dialog.isVisible());
        m_dialog.SetProgress(100);
    });
    EXPECT_EQ(next, QDialog::Accepted);
}

// A 60 reported early is lost altogether: it neither ends the later showing nor moves its bar from
// 0.
TEST_F(ProcessInfoDialogTest, OnlyAHundredIsHeldOver)
{
    const CDlgProcessInfo::JobReporter report = m_dialog.BeginJob();
    report(60);
    Settle();
    const int result = RunModal(m_dialog, [this] {
        Settle();
        EXPECT_TRUE(m_dialog.isVisible());
        EXPECT_EQ(m_dialog.Bar().GetPos(), 0);
        m_dialog.SetProgress(100);
    });
    EXPECT_EQ(result, QDialog::Accepted);
}

TEST_F(ProcessInfoDialogTest, ReportFromAnotherThreadArrivesQueuedOnTheGuiThread)
{
    const CDlgProcessInfo::JobReporter report = m_dialog.BeginJob();
    const int result = RunModal(m_dialog, [&] {
        // The join guarantees that the report has been made before the checks run. The GUI thread
        // is still inside this callback and handles no events, so the value has to wait until the
        // callback returns.
        std::thread runner([&report] { report(100); });
        runner.join();
        // Nothing was touched from the runner's thread; the GUI thread applies the report next.
        EXPECT_TRUE(m_dialog.isVisible());
        EXPECT_EQ(m_dialog.Bar().GetPos(), 0);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(m_dialog.Bar().GetPos(), 100);
}

TEST_F(ProcessInfoDialogTest, EarlierJobsReportNothingIntoALaterJobsDialog)
{
    // Starting the second job makes this reporter stale, both before and during the second job's
    // showing.
    const CDlgProcessInfo::JobReporter first = m_dialog.BeginJob();
    // The user dismisses the first job's dialog while its stitcher still runs.
    EXPECT_EQ(RunModal(m_dialog, [this] { QTest::keyClick(&m_dialog, Qt::Key_Return); }), QDialog::Accepted);

    const CDlgProcessInfo::JobReporter second = m_dialog.BeginJob();
    first(100);  // before the second showing: not held over for the second job either
    Settle();
    const int result = RunModal(m_dialog, [&] {
        first(100);
        Settle();
        EXPECT_TRUE(m_dialog.isVisible());
        EXPECT_EQ(m_dialog.Bar().GetPos(), 0);
        second(100);
    });
    EXPECT_EQ(result, QDialog::Accepted);

    // A message from outside still applies to whatever is shown.
    m_dialog.BeginJob();
    EXPECT_EQ(RunModal(m_dialog, [this] { m_dialog.SetProgress(100); }), QDialog::Accepted);
}

TEST_F(ProcessInfoDialogTest, ReportAfterTheJobsShowingEndedIsDropped)
{
    const CDlgProcessInfo::JobReporter report = m_dialog.BeginJob();
    EXPECT_EQ(RunModal(m_dialog, [this] { QTest::keyClick(&m_dialog, Qt::Key_Return); }), QDialog::Accepted);
    // The job's showing is over, so this 100 must neither move the bar nor be held over for the
    // showing below.
    report(100);
    Settle();
    EXPECT_EQ(m_dialog.Bar().GetPos(), 0);

    // A showing that no job began is not the old job's either.
    const int result = RunModal(m_dialog, [&] {
        report(100);
        Settle();
        EXPECT_TRUE(m_dialog.isVisible());
        m_dialog.SetProgress(100);
    });
    EXPECT_EQ(result, QDialog::Accepted);
}

// Does without the fixture, whose dialog would live until the end of the test. There is nothing to
// compare: the test passes if a report queued before the dialog's destruction and one made
// afterwards from another thread both come to nothing without a crash.
TEST(ProcessInfoDialogLifetimeTest, ReportsOutliveTheDialog)
{
    auto dialog = std::make_unique<CDlgProcessInfo>();
    const CDlgProcessInfo::JobReporter report = dialog->BeginJob();
    report(100);  // queued for a dialog that goes away before it arrives
    dialog.reset();
    Settle();

    std::thread runner([&report] { report(100); });
    runner.join();
    Settle();
}

}  // namespace
