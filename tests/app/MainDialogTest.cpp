/*
 * Drives a CMainDlg through real widget events and checks its texts, geometry, keys, closing and
 * the opening of the picker. The fixture hands the dialog a callback that reads m_screen, so a
 * test turns the screen by changing that member and then resizing the dialog. Each test gets a new
 * dialog with settings in its own temporary folder. Steps that depend on resize or input events
 * show the dialog first.
 */
#include "settings/CAppSettings.h"
#include "picker/CImagePickerDlg.h"
#include "app/CMainDlg.h"
#include "app/DialogLayout.h"
#include "res/DialogTemplates.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to be declared in the namespace
// that QRect lives in, which a Qt build may have renamed.
QT_BEGIN_NAMESPACE
// Readable failures for geometry comparisons.
void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << "QRect(" << rect.x() << ", " << rect.y() << ", " << rect.width() << ", " << rect.height() << ")";
}
QT_END_NAMESPACE

namespace {

class MainDialogTest : public testing::Test {
protected:
    MainDialogTest() : m_dialog(nullptr, [this] { return m_screen; }, &m_settings) {}

    QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(FindControl(&m_dialog, id)); }
    void Turn(QSize screen)
    {
        // The new screen size must be in place before the resize, because a visible dialog handles
        // the resize at once and may ask the callback then.
        m_screen = screen;
        // boundedTo takes the smaller value in each direction: 640x480 becomes 480x480, 600x600
        // becomes 480x600, and 480x640 stays. The sizes differ from turn to turn, so each one
        // causes a resize event.
        m_dialog.resize(screen.boundedTo(QSize(480, 640)));
    }

    // m_screen and m_settings are declared before m_dialog so that they exist before the dialog
    // that refers to them and outlive it.
    QSize m_screen{480, 640};
    testing_support::TempDir m_programDir;
    CAppSettings m_settings{(m_programDir / "vistaloom").string()};
    CMainDlg m_dialog;
};

TEST_F(MainDialogTest, TextsAndPortraitGeometry)
{
    EXPECT_EQ(m_dialog.windowTitle(), "Vistaloom");
    ASSERT_TRUE(Button(res::IDC_SELECT_IMAGE));
    ASSERT_TRUE(Button(res::IDOK));
    EXPECT_EQ(Button(res::IDC_SELECT_IMAGE)->text(), "Select Image");
    EXPECT_EQ(Button(res::IDOK)->text(), "Close");
    EXPECT_EQ(Button(res::IDC_SELECT_IMAGE)->geometry(), QRect(91, 156, 250, 120));
    EXPECT_EQ(Button(res::IDOK)->geometry(), QRect(91, 367, 250, 121));
    EXPECT_EQ(m_dialog.font().pixelSize(), 21);
    EXPECT_FALSE(m_dialog.windowIcon().isNull());
}

TEST_F(MainDialogTest, LandscapeMovesNothingAndPortraitRestoresTheTemplate)
{
    m_dialog.show();  // a hidden widget defers its resize events
    const QRect moved(5, 6, 70, 80);
    // A place that the template never gives works as a marker: any layout pass in landscape would
    // overwrite it.
    Button(res::IDOK)->setGeometry(moved);

    Turn(QSize(640, 480));
    EXPECT_EQ(Button(res::IDOK)->geometry(), moved);
    EXPECT_EQ(Button(res::IDC_SELECT_IMAGE)->geometry(), QRect(91, 156, 250, 120));

    Turn(QSize(480, 640));
    EXPECT_EQ(Button(res::IDOK)->geometry(), QRect(91, 367, 250, 121));

    // A square screen counts as landscape; turning again keeps the portrait places.
    Turn(QSize(600, 600));
    Turn(QSize(640, 480));
    EXPECT_EQ(Button(res::IDOK)->geometry(), QRect(91, 367, 250, 121));
    Turn(QSize(480, 640));
    EXPECT_EQ(Button(res::IDC_SELECT_IMAGE)->geometry(), QRect(91, 156, 250, 120));
}

TEST_F(MainDialogTest, DialogKeysDoNothing)
{
    m_dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_dialog));
    Button(res::IDOK)->setFocus();
    QSignalSpy closeClicks(Button(res::IDOK), &QPushButton::clicked);
    QSignalSpy selectClicks(Button(res::IDC_SELECT_IMAGE), &QPushButton::clicked);

    // In a plain QDialog, Escape would reject, Return could click a button, and Tab or the arrows
    // would move the focus. Visibility and focus are checked after each key, so a failure names
    // the key at fault.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Tab, Qt::Key_Backtab,
                              Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down}) {
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_TRUE(m_dialog.isVisible()) << key;
        EXPECT_EQ(QApplication::focusWidget(), Button(res::IDOK)) << key;
    }
    EXPECT_EQ(closeClicks.size(), 0);
    EXPECT_EQ(selectClicks.size(), 0);
}

TEST_F(MainDialogTest, CloseButtonAndWindowCloseBothEndWithOk)
{
    m_dialog.show();
    QTest::mouseClick(Button(res::IDOK), Qt::LeftButton);
    EXPECT_FALSE(m_dialog.isVisible());
    EXPECT_EQ(m_dialog.result(), QDialog::Accepted);

    // Clears the result left by the button click; otherwise the last check could pass without
    // close() setting anything.
    m_dialog.setResult(QDialog::Rejected);
    m_dialog.show();
    m_dialog.close();
    EXPECT_FALSE(m_dialog.isVisible());
    EXPECT_EQ(m_dialog.result(), QDialog::Accepted);
}

TEST_F(MainDialogTest, SelectImageOpensThePickerAtTheRememberedFolder)
{
    m_settings.m_strIDCardEXE = L"/";
    m_dialog.show();
    std::wstring pickerFolder;
    // The timer is queued before the click, since the click returns only after the picker has
    // ended. It fires inside the picker's modal loop, and reject() there lets the click return.
    QTimer::singleShot(0, [&] {
        auto* picker = qobject_cast<CImagePickerDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(picker);
        pickerFolder = picker->m_strFolder;
        picker->reject();
    });
    QTest::mouseClick(Button(res::IDC_SELECT_IMAGE), Qt::LeftButton);
    EXPECT_EQ(pickerFolder, L"/");
    EXPECT_TRUE(m_dialog.isVisible());
}

TEST_F(MainDialogTest, BringToFrontShowsAMinimizedDialog)
{
    m_dialog.showMinimized();
    m_dialog.BringToFront();
    EXPECT_TRUE(m_dialog.isVisible());
    EXPECT_FALSE(m_dialog.isMinimized());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&m_dialog));
}

}  // namespace
