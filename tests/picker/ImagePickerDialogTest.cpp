/*
 * Drives the whole picker dialog through simulated mouse, key and touch input and checks panes,
 * selection, results and folder reads. The fixture builds files under a temporary root, Open shows
 * a dialog on a start folder, and the tests then tap commands, rows, cells or tree items and read
 * the outcome back from the widgets. List and grid share one selection, so the selected rows are
 * read from the list's selection model even while the grid is shown. The counting enumerators
 * record how often a folder is read. Thumbnails arrive through the service's signal, which some
 * tests emit themselves to control the picture.
 */
#include "picker/CDragSelectListCtrl.h"
#include "picker/CImagePickerDlg.h"
#include "picker/CSortHeaderView.h"
#include "picker/CThumbnailGrid.h"
#include "picker/FileListModel.h"
#include "thumbnails/ThumbnailService.h"

#include "tests/picker/FakeFolders.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QHeaderView>
#include <QImage>
#include <QPointingDevice>
#include <QScrollBar>
#include <QScroller>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to live in the namespace of
// QRect, which these macros open when Qt is built with one.
QT_BEGIN_NAMESPACE
// Readable failures for geometry comparisons.
void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << "QRect(" << rect.x() << ", " << rect.y() << ", " << rect.width() << ", " << rect.height() << ")";
}
QT_END_NAMESPACE

namespace {

namespace fs = std::filesystem;
using testing_support::CountingFolders;
using testing_support::TempDir;
using testing_support::VirtualFolders;
using testing_support::WriteFile;
using Names = std::vector<std::wstring>;

// A 64-bit value, so that products such as 4 * kGiB do not wrap at 32 bits.
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;

// Both loops include bottom() and right(), which for a QRect are the last pixel inside it, not one
// past. An empty area runs no pass and gives false, so a picture that came out null fails the
// check.
bool HasOpaquePixel(const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y).alpha() == 255)
                return true;
        }
    }
    return false;
}

bool HasDarkPixel(const QImage& image, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (image.pixelColor(x, y).lightness() < 100)
                return true;
        }
    }
    return false;
}

// A picker over folders built in a temporary root.
class PickerTest : public testing::Test {
protected:
    // m_folders takes its root from m_root, which works because m_root is declared first and so is
    // built first.
    PickerTest()
        : m_folders(m_root.Path().string())
    {
        // The locale belongs to the whole process, so the destructor puts "C" back for the tests
        // that follow.
        std::setlocale(LC_ALL, "C.UTF-8");
    }
    ~PickerTest() override { std::setlocale(LC_ALL, "C"); }

    // Shows a fresh dialog on the start folder. The folder is set between construction and show(),
    // since the dialog has to know it before it first walks the tree. A null enumerator means the
    // counting one over m_root. A second call builds the new dialog before the old one is
    // destroyed.
    void Open(const std::wstring& start, platform::FolderEnumerator* folders = nullptr)
    {
        m_dialog = std::make_unique<CImagePickerDlg>(nullptr, folders ? folders : &m_folders);
        m_dialog->m_strFolder = start;
        m_dialog->show();
    }

    CImagePickerDlg& Dialog() { return *m_dialog; }
    CDragSelectListCtrl& List() { return *m_dialog->m_list; }
    QTreeWidget& Tree() { return *m_dialog->m_tree; }
    const CImagePickerDlg::Commands& Commands() { return m_dialog->CommandActions(); }
    // A tap on a command's button on the command bar.
    void Tap(QAction* command)
    {
        QWidget* button = m_dialog->CommandBar()->widgetForAction(command);
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // without the tap.
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // A tap on a tree item, which must be on view.
    void TapItem(QTreeWidgetItem* item)
    {
        ASSERT_TRUE(item);
        QTest::mouseClick(Tree().viewport(), Qt::LeftButton, {}, Tree().visualItemRect(item).center());
    }
    // The view the panes show, told by which is visible.
    ViewMode ShownView()
    {
        // List and grid take turns in the file pane, so either counts as files. Thumbnails
        // therefore do not change the reported mode: with the tree hidden and the grid shown the
        // answer is ViewMode::List.
        const bool files = List().isVisible() || Grid().isVisible();
        if (Tree().isVisible() && files)
            return ViewMode::Split;
        return Tree().isVisible() ? ViewMode::Folders : ViewMode::List;
    }
    CThumbnailGrid& Grid() { return *m_dialog->m_grid; }
    QPoint CellCentre(int row) { return Grid().visualRect(Grid().model()->index(row, 0)).center(); }
    void TapCell(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(Grid().viewport(), Qt::LeftButton, modifiers, CellCentre(row));
    }
    // In these tests 0 stands for no mark, 1 for ascending and 2 for descending, so {0, 2, 0} is
    // the second column sorted downwards. The cast is unchecked and relies on the list's header
    // being a CSortHeaderView.
    std::vector<int> SortMarks()
    {
        auto* header = static_cast<CSortHeaderView*>(List().header());
        return {header->ItemImage(0), header->ItemImage(1), header->ItemImage(2)};
    }

    // The tree item at `texts` below the root, or null.
    QTreeWidgetItem* Item(const std::vector<QString>& texts)
    {
        // An empty path stops here with the root itself. A text with no match makes item null, and
        // the inner loop's guard then carries the null through the remaining texts.
        QTreeWidgetItem* item = Tree().topLevelItem(0);
        for (const QString& text : texts) {
            QTreeWidgetItem* next = nullptr;
            for (int i = 0; item && i < item->childCount(); ++i) {
                if (item->child(i)->text(0) == text)
                    next = item->child(i);
            }
            item = next;
        }
        return item;
    }

    Names ListNames()
    {
        Names names;
        for (int row = 0; row < List().model()->rowCount(); ++row)
            names.push_back(List().model()->index(row, 0).data().toString().toStdWString());
        return names;
    }
    QString Cell(int row, int column) { return List().model()->index(row, column).data().toString(); }
    // Goes through the rows from the top, so the result is ascending whatever the order of the
    // taps. A row counts only when all its columns are selected, and the list's selection model is
    // asked even if the grid is on view.
    std::vector<int> SelectedRows()
    {
        std::vector<int> rows;
        for (int row = 0; row < List().model()->rowCount(); ++row) {
            if (List().selectionModel()->isRowSelected(row, {}))
                rows.push_back(row);
        }
        return rows;
    }
    // The rectangle is that of the Name column in viewport coordinates, so the row must be
    // scrolled into view for a click there to reach it.
    QPoint RowCentre(int row) { return List().visualRect(List().model()->index(row, 0)).center(); }
    void TapRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(List().viewport(), Qt::LeftButton, modifiers, RowCentre(row));
    }
    // Aims at the middle of the section, since a press near a border would begin resizing the
    // column. The viewport position allows for a header scrolled sideways.
    void TapHeader(int column)
    {
        QHeaderView* header = List().header();
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        const QPoint at(x, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    // Writes each file with its own name as content, so a size follows from the name: "a.jpg"
    // holds 5 bytes. The folder and the name are joined as they are, so the folder needs its
    // trailing slash.
    void Files(const std::string& folder, const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            WriteFile(m_root / (folder + name), name);
    }

    // Members are destroyed in reverse order: the dialog goes first, then the enumerator it points
    // to, then the directory on disk.
    TempDir m_root;
    CountingFolders m_folders;
    std::unique_ptr<CImagePickerDlg> m_dialog;
};

// ---- Frame ----

TEST_F(PickerTest, OpensWithOkDisabledInSplitViewWithTheSplitterAt260)
{
    Open(L"/");
    CImagePickerDlg& dialog = Dialog();
    EXPECT_EQ(dialog.windowTitle(), "File Open");
    EXPECT_EQ(dialog.size(), QSize(480, 640).boundedTo(dialog.screen()->availableGeometry().size()));
    EXPECT_EQ(ShownView(), ViewMode::Split);
    EXPECT_EQ(SortMarks(), (std::vector<int>{1, 0, 0}));
    EXPECT_TRUE(dialog.m_arrFileNames.empty());

    const QRect client = dialog.ClientRect();
    // The title strip takes 23 pixels and the tree 237, which puts the splitter at 260; the bar is
    // 7 pixels thick, so the list starts at 267 and takes the rest of the client area.
    EXPECT_EQ(Tree().geometry(), QRect(0, 23, client.width(), 237));
    EXPECT_EQ(List().geometry(), QRect(0, 267, client.width(), client.height() - 267));
    // The command bar sits below the panes.
    EXPECT_GE(dialog.CommandBar()->geometry().top(), List().geometry().bottom() + 1);
    EXPECT_EQ(dialog.CommandBar()->geometry().bottom(), dialog.height() - 1);

    // Commands in order, the separator after Cancel; the split view's command pressed.
    const CImagePickerDlg::Commands& commands = Commands();
    // The separator is looked up at its own position, so this comparison fixes the order of the
    // commands and the total of seven entries; the next check tells whether entry 2 is a
    // separator.
    EXPECT_EQ(dialog.CommandBar()->actions(),
              (QList<QAction*>{commands.pickOk, commands.pickCancel, dialog.CommandBar()->actions()[2],
                               commands.viewSplit, commands.viewFolders, commands.viewList,
                               commands.viewThumbnails}));
    EXPECT_TRUE(dialog.CommandBar()->actions()[2]->isSeparator());
    EXPECT_FALSE(commands.pickOk->isEnabled());
    EXPECT_TRUE(commands.pickCancel->isEnabled());
    EXPECT_TRUE(commands.viewSplit->isChecked());
    EXPECT_FALSE(commands.viewFolders->isChecked());
    EXPECT_FALSE(commands.viewList->isChecked());
    EXPECT_FALSE(commands.viewThumbnails->isChecked());
    EXPECT_EQ(commands.viewThumbnails->text(), "Thumbnails");
    // Every picture is drawn, not just named.
    for (QAction* action : dialog.CommandBar()->actions()) {
        if (action->isSeparator())
            continue;
        const QImage picture = action->icon().pixmap(QSize(32, 30)).toImage();
        EXPECT_TRUE(HasOpaquePixel(picture, picture.rect())) << action->text().toStdString();
    }
}

TEST_F(PickerTest, PaintsTheTitleStripAndTheSplitterBar)
{
    Open(L"/");
    const QImage image = Dialog().grab().toImage();
    const int x = Dialog().width() / 2;
    EXPECT_EQ(image.pixelColor(x, 22), QColor(Qt::black));  // line under the title
    // The bar covers rows 260 to 266: black lines at both edges and another colour between them,
    // sampled at 263.
    EXPECT_EQ(image.pixelColor(x, 260), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(x, 266), QColor(Qt::black));
    EXPECT_NE(image.pixelColor(x, 263), QColor(Qt::black));
    // Some of the title's text is dark blue.
    bool blue = false;
    // Antialiasing blends the text with its background, so no exact colour is asked for; any pixel
    // between x 8 and 119 and y 2 and 20 with strong blue and weak red and green will do.
    for (int px = 8; px < 120 && !blue; ++px) {
        for (int py = 2; py < 21 && !blue; ++py) {
            const QColor c = image.pixelColor(px, py);
            blue = c.blue() > 100 && c.red() < 80 && c.green() < 80;
        }
    }
    EXPECT_TRUE(blue);

    // Other views draw no bar.
    Tap(Commands().viewList);
    Tap(Commands().viewFolders);
    const QImage folders = Dialog().grab().toImage();
    EXPECT_EQ(folders.pixelColor(x, 22), QColor(Qt::black));
}

TEST_F(PickerTest, ViewsMovePanesAndKeepTheSplitter)
{
    Open(L"/");
    const QRect tree = Tree().geometry();
    const QRect list = List().geometry();
    // bottom() is the last pixel inside the rectangle, so one is added before the 23 pixels of the
    // title strip are taken off. A pane shown alone fills the area of tree, bar and list together.
    const QRect full(0, 23, list.width(), list.bottom() + 1 - 23);

    const CImagePickerDlg::Commands& commands = Commands();
    const struct {
        QAction* command;
        ViewMode shown;
        QRect tree;  // when shown
        QRect list;
    } taps[] = {
        {commands.viewFolders, ViewMode::Folders, full, {}},
        {commands.viewList, ViewMode::List, {}, full},
        {commands.viewSplit, ViewMode::Split, tree, list},  // the splitter where it was
        {commands.viewSplit, ViewMode::Split, tree, list},  // the pressed command again
        {commands.viewList, ViewMode::List, {}, full},
        {commands.viewFolders, ViewMode::Folders, full, {}},
    };
    // The taps build on each other: each row starts from the view the row before it left, so
    // tapping Split after List has to bring back both saved rectangles.
    for (const auto& tap : taps) {
        Tap(tap.command);
        EXPECT_EQ(ShownView(), tap.shown) << tap.command->text().toStdString();
        if (Tree().isVisible()) {
            EXPECT_EQ(Tree().geometry(), tap.tree) << tap.command->text().toStdString();
        }
        if (List().isVisible()) {
            EXPECT_EQ(List().geometry(), tap.list) << tap.command->text().toStdString();
        }
        // The three commands exclude one another, so just the tapped one may be pressed, also
        // after a second tap on it.
        for (QAction* view : {commands.viewSplit, commands.viewFolders, commands.viewList})
            EXPECT_EQ(view->isChecked(), view == tap.command) << view->text().toStdString();
    }
}

TEST_F(PickerTest, SplitterDragMovesThePanesWithinTheDialog)
{
    Open(L"/");
    const QRect tree = Tree().geometry();
    const QRect list = List().geometry();

    // The pen goes down on the bar, between its two lines, and moves 40 pixels down.
    QTest::mousePress(&Dialog(), Qt::LeftButton, {}, QPoint(100, 263));
    QTest::mouseMove(&Dialog(), QPoint(100, 303));
    QTest::mouseRelease(&Dialog(), Qt::LeftButton, {}, QPoint(100, 303));
    // Only the shared edge moves: the tree grows from 237 to 277 pixels and the list's top goes
    // from 267 to 307, with its bottom unchanged.
    EXPECT_EQ(Tree().geometry(), tree.adjusted(0, 0, 0, 40));
    EXPECT_EQ(List().geometry(), list.adjusted(0, 40, 0, 0));
    // Once lifted, the pen moves nothing.
    QTest::mouseMove(&Dialog(), QPoint(100, 350));
    EXPECT_EQ(List().geometry().top(), 307);
    const QImage image = Dialog().grab().toImage();
    EXPECT_EQ(image.pixelColor(100, 300), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(100, 306), QColor(Qt::black));

    // The bar stays between the title strip and the bottom edge.
    QTest::mousePress(&Dialog(), Qt::LeftButton, {}, QPoint(5, 10));  // anywhere on the surface
    QTest::mouseMove(&Dialog(), QPoint(5, -500));
    // Pulled far above the dialog, the bar stops at 23, right under the title strip. The tree has
    // no height left, and the list begins 7 pixels lower, at 30.
    EXPECT_EQ(Tree().height(), 0);
    EXPECT_EQ(List().geometry().top(), 30);
    QTest::mouseMove(&Dialog(), QPoint(5, 5000));
    EXPECT_EQ(List().height(), 0);
    EXPECT_EQ(List().geometry().top(), Dialog().ClientRect().height());
    QTest::mouseRelease(&Dialog(), Qt::LeftButton, {}, QPoint(5, 5000));

    // The command bar's empty end passes presses on, but it is not the dialog's surface.
    QTest::mousePress(&Dialog(), Qt::LeftButton, {}, QPoint(100, 263));
    QTest::mouseMove(&Dialog(), QPoint(100, 303));
    QTest::mouseRelease(&Dialog(), Qt::LeftButton, {}, QPoint(100, 303));
    const QRect before = Tree().geometry();
    QToolBar* bar = Dialog().CommandBar();
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
    QTest::mouseMove(&Dialog(), QPoint(100, 200));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() - 3, bar->height() / 2));
    EXPECT_EQ(Tree().geometry(), before);

    // Other views ignore the pen.
    Tap(Commands().viewList);
    QTest::mousePress(&Dialog(), Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseMove(&Dialog(), QPoint(5, 100));
    QTest::mouseRelease(&Dialog(), Qt::LeftButton, {}, QPoint(5, 100));
    Tap(Commands().viewSplit);
    EXPECT_EQ(Tree().geometry(), before);
}

TEST_F(PickerTest, ResizeLaysThePanesOutAgainKeepingTheSplitter)
{
    Open(L"/");
    Dialog().resize(400, 500);
    const QRect client = Dialog().ClientRect();
    EXPECT_EQ(client.height(), 500 - Dialog().CommandBar()->height());
    EXPECT_EQ(Tree().geometry(), QRect(0, 23, 400, 237));
    EXPECT_EQ(List().geometry(), QRect(0, 267, 400, client.height() - 267));
    EXPECT_EQ(Dialog().CommandBar()->geometry().bottom(), 499);

    // Too small for the splitter: the bar moves up so the list keeps a height of zero, and
    // comes back when there is room again.
    Dialog().resize(400, 200);
    EXPECT_EQ(List().height(), 0);
    EXPECT_EQ(List().geometry().top(), Dialog().ClientRect().height());
    // With no room below, the tree ends 7 pixels above the client bottom, leaving exactly the bar.
    EXPECT_EQ(Tree().geometry().bottom() + 1 + 7, Dialog().ClientRect().height());
    Dialog().resize(400, 500);
    EXPECT_EQ(Tree().geometry(), QRect(0, 23, 400, 237));
}

TEST_F(PickerTest, OkReturnsTheFolderAndTheSelectedNamesInDisplayOrder)
{
    Files("pics/", {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
    Open(L"/pics");
    // The folder is written back in its full form, with a trailing slash, once the walk has ended.
    EXPECT_EQ(Dialog().m_strFolder, L"/pics/");
    ASSERT_EQ(ListNames(), (Names{L"a.jpg", L"b.jpg", L"c.jpg", L"d.jpg"}));

    TapRow(2);
    TapRow(0, Qt::ControlModifier);
    TapRow(1, Qt::ControlModifier);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(Commands().pickOk->isEnabled());

    // Sorting keeps the selection with its rows and changes the result's order.
    TapHeader(0);
    EXPECT_EQ(ListNames(), (Names{L"d.jpg", L"c.jpg", L"b.jpg", L"a.jpg"}));
    // Four rows are reversed, so row r becomes 3 - r: the selected 0, 1, 2 turn into 3, 2, 1, and
    // "d.jpg", which was not selected, takes row 0.
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 2, 3}));

    Tap(Commands().pickOk);
    EXPECT_EQ(Dialog().result(), QDialog::Accepted);
    EXPECT_EQ(Dialog().m_arrFileNames, (Names{L"c.jpg", L"b.jpg", L"a.jpg"}));
    EXPECT_EQ(Dialog().m_strFolder, L"/pics/");
}

TEST_F(PickerTest, OkFollowsTapsOnlyAndSurvivesAFolderChange)
{
    Files("pics/", {"a.jpg", "b.jpg"});
    fs::create_directories(m_root / "other");
    Open(L"/pics/");

    // Selected without a tap: OK stays disabled.
    List().selectionModel()->select(List().model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_FALSE(Commands().pickOk->isEnabled());
    TapRow(1);
    EXPECT_TRUE(Commands().pickOk->isEnabled());

    // A tap below the rows selects nothing and disables OK again.
    QTest::mouseClick(List().viewport(), Qt::LeftButton, {}, QPoint(10, List().viewport()->height() - 2));
    EXPECT_TRUE(SelectedRows().empty());
    EXPECT_FALSE(Commands().pickOk->isEnabled());
    TapRow(0);

    // A new folder empties the list's selection but not OK.
    TapItem(Item({"other"}));
    EXPECT_TRUE(ListNames().empty());
    EXPECT_TRUE(Commands().pickOk->isEnabled());
    Tap(Commands().pickOk);
    EXPECT_EQ(Dialog().result(), QDialog::Accepted);
    // An accepted dialog can carry a folder and no names, so a caller has to expect an empty list.
    EXPECT_TRUE(Dialog().m_arrFileNames.empty());
    EXPECT_EQ(Dialog().m_strFolder, L"/other/");
}

TEST_F(PickerTest, EnterAndEscapeEndTheDialogWithoutNames)
{
    Files("pics/", {"a.jpg"});
    const struct {
        Qt::Key key;
        int result;
    } cases[] = {
        {Qt::Key_Return, QDialog::Accepted},
        {Qt::Key_Enter, QDialog::Accepted},
        {Qt::Key_Escape, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        Open(L"/pics/");
        TapRow(0);
        // The marker is there to be overwritten: if Return or Enter collected the selected row as
        // the OK button does, it would be gone.
        Dialog().m_arrFileNames = {L"untouched"};
        QTest::keyClick(&List(), c.key);
        EXPECT_EQ(Dialog().result(), c.result) << c.key;
        EXPECT_FALSE(Dialog().isVisible()) << c.key;
        EXPECT_EQ(Dialog().m_arrFileNames, (Names{L"untouched"})) << c.key;
    }
    Open(L"/pics/");
    Tap(Commands().pickCancel);
    EXPECT_EQ(Dialog().result(), QDialog::Rejected);
}

// ---- Folder tree ----

struct WalkCase {
    const wchar_t* start;
    const wchar_t* folder;  // m_strFolder afterwards
    std::vector<QString> selected;  // path of the selected item; empty: the root
    const char* why;
};

class StartFolderWalkTest : public PickerTest, public testing::WithParamInterface<WalkCase> { };

TEST_P(StartFolderWalkTest, SelectsTheDeepestExistingFolder)
{
    // "Deeper" lies below the longest start path, so the walk must stop where the start text ends
    // and not go on to the last folder.
    fs::create_directories(m_root / "Storage Card/PPC/FileDlg/Deeper");
    fs::create_directories(m_root / ".hidden/inside");
    fs::create_directories(m_root / "readonly");
    fs::permissions(m_root / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    const WalkCase& walk = GetParam();
    Open(walk.start);

    EXPECT_EQ(Dialog().m_strFolder, walk.folder);
    ASSERT_TRUE(Tree().currentItem());
    EXPECT_EQ(Tree().currentItem(), Item(walk.selected));
    // Every folder on the way is expanded; the root lists each folder once, hidden ones never.
    for (std::size_t depth = 0; depth <= walk.selected.size(); ++depth) {
        const auto end = walk.selected.begin() + static_cast<long>(depth);
        const std::vector<QString> path(walk.selected.begin(), end);
        EXPECT_TRUE(Item(path)->isExpanded()) << depth;
    }
    QStringList top;
    for (int i = 0; i < Tree().topLevelItem(0)->childCount(); ++i)
        top << Tree().topLevelItem(0)->child(i)->text(0);
    // The enumeration order depends on the file system, so names are sorted first; upper case
    // comes before lower case.
    top.sort();
    EXPECT_EQ(top, (QStringList{"Storage Card", "readonly"}));
    // Each folder on the way is read once, the list's folder included.
    for (const auto& [folder, reads] : m_folders.reads)
        EXPECT_EQ(reads, 1) << folder;
    // The loop above would also pass for a folder that was not read at all, so the final folder's
    // entry is asked for by name.
    EXPECT_EQ(m_folders.reads.count(QString::fromStdWString(walk.folder).toStdString()), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, StartFolderWalkTest,
    testing::Values(
        WalkCase{L"/Storage Card/PPC/FileDlg",
                 L"/Storage Card/PPC/FileDlg/",
                 {"Storage Card", "PPC", "FileDlg"},
                 "all present"},
        WalkCase{L"/Storage Card/PPC/FileDlg/",
                 L"/Storage Card/PPC/FileDlg/",
                 {"Storage Card", "PPC", "FileDlg"},
                 "trailing slash"},
        WalkCase{L"/Missing Card/PPC/FileDlg", L"/", {}, "storage missing: the root"},
        WalkCase{L"/", L"/", {}, "the root"},
        WalkCase{L"/storage card/PPC", L"/", {}, "wrong letter case stops at the parent"},
        WalkCase{L"/Storage Card/ppc", L"/Storage Card/", {"Storage Card"}, "wrong case one level down"},
        WalkCase{L"/Storage Card//PPC", L"/Storage Card/", {"Storage Card"}, "empty component"},
        WalkCase{L"/.hidden/inside", L"/", {}, "hidden folders are not in the tree"},
        WalkCase{L"/readonly", L"/readonly/", {"readonly"}, "read-only folders are"},
        WalkCase{L"Storage Card/PPC", L"/Storage Card/PPC/", {"Storage Card", "PPC"}, "no leading slash"}));

TEST_F(PickerTest, OpeningReadsEachFolderOnceAndListsWhereTheWalkEnds)
{
    VirtualFolders folders;
    auto add = [&](const std::string& folder, const std::string& name, bool isFolder) {
        platform::FolderEntry entry;
        entry.name = name;
        entry.isFolder = isFolder;
        folders.Add(folder, entry);
    };
    // The levels below the root have pictures of their own: "above.jpg" and "deeper.jpg" would
    // show up if the list were filled one level too early or too late. "2.jpg" is added before
    // "1.jpg" so that the rows prove the sorting.
    add("/", "a", true);
    add("/a/", "b", true);
    add("/a/", "above.jpg", false);
    add("/a/b/", "c", true);
    add("/a/b/", "2.jpg", false);
    add("/a/b/", "1.jpg", false);
    add("/a/b/c/", "deeper.jpg", false);
    const struct {
        const wchar_t* start;
        std::map<std::string, int> reads;
        Names rows;
    } opens[] = {
        {L"/a/b", {{"/", 1}, {"/a/", 1}, {"/a/b/", 1}}, {L"1.jpg", L"2.jpg"}},
        {L"/a/missing/b", {{"/", 1}, {"/a/", 1}}, {L"above.jpg"}},  // the walk stops at /a/
        {L"/", {{"/", 1}}, {}},
    };
    for (const auto& open : opens) {
        folders.reads.clear();
        Open(open.start, &folders);
        // The whole map is compared, so a read of a folder not named, such as "/a/b/c/", fails as
        // well as a second read.
        EXPECT_EQ(folders.reads, open.reads);
        EXPECT_EQ(ListNames(), open.rows);
    }
}

TEST_F(PickerTest, EmptyStartFolderWalksNowhere)
{
    fs::create_directories(m_root / "a");
    Open(L"");
    EXPECT_EQ(Dialog().m_strFolder, L"");
    EXPECT_FALSE(Tree().currentItem());
    EXPECT_FALSE(Tree().topLevelItem(0)->isExpanded());
    EXPECT_EQ(Tree().topLevelItem(0)->childCount(), 0);
    EXPECT_TRUE(ListNames().empty());
    EXPECT_EQ(m_folders.reads.count("/"), 0u);  // "*" alone names no folder
}

TEST_F(PickerTest, FoldersAreReadOnceOnFirstExpansion)
{
    fs::create_directories(m_root / "a/b/c");
    fs::create_directories(m_root / "a/empty");
    Open(L"/");
    QTreeWidgetItem* a = Item({"a"});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);  // unread
    // No children yet, so the expand button has to be forced by the policy; otherwise there would
    // be nothing to click that leads to the first read.
    EXPECT_EQ(a->childCount(), 0);
    EXPECT_EQ(m_folders.reads.count("/a/"), 0u);

    Tree().expandItem(a);
    EXPECT_EQ(m_folders.reads["/a/"], 1);
    ASSERT_EQ(a->childCount(), 2);
    Tree().collapseItem(a);
    Tree().expandItem(a);
    EXPECT_EQ(m_folders.reads["/a/"], 1);
    EXPECT_EQ(a->childCount(), 2);

    // A folder without sub-folders loses its expand button and is not read again.
    QTreeWidgetItem* empty = Item({"a", "empty"});
    Tree().expandItem(empty);
    EXPECT_EQ(empty->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
    Tree().collapseItem(empty);
    Tree().expandItem(empty);
    // A folder with no children looks like an unread one by its child count, so the fact that it
    // was read must be known some other way, or every expansion would read it again.
    EXPECT_EQ(m_folders.reads["/a/empty/"], 1);
}

TEST_F(PickerTest, UnreadableFolderLosesItsExpandButton)
{
    VirtualFolders folders;
    platform::FolderEntry locked;
    locked.name = "locked";
    locked.isFolder = true;
    folders.Add("/", locked);  // "/locked/" itself cannot be read
    Open(L"/", &folders);
    QTreeWidgetItem* item = Item({"locked"});
    ASSERT_TRUE(item);
    Tree().expandItem(item);
    EXPECT_EQ(folders.reads["/locked/"], 1);
    EXPECT_EQ(item->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
    EXPECT_EQ(item->childCount(), 0);
}

TEST_F(PickerTest, FoldersOnlySelectionLeavesTheList)
{
    Files("pics/", {"a.jpg", "b.jpg"});
    Files("other/", {"z.jpg"});
    Open(L"/pics/");
    TapRow(1);
    Tap(Commands().viewFolders);
    TapItem(Item({"other"}));
    // With the list out of view, a new folder does not refill it: the old rows and the selected
    // "b.jpg" stay.
    EXPECT_EQ(ListNames(), (Names{L"a.jpg", L"b.jpg"}));

    Tap(Commands().pickOk);
    EXPECT_EQ(Dialog().m_strFolder, L"/other/");
    // The folder comes from the tree and the names from the list, which still holds the rows of
    // "/pics/".
    EXPECT_EQ(Dialog().m_arrFileNames, (Names{L"b.jpg"}));

    // Back from folders-only, the list shows the new folder.
    Tap(Commands().viewList);
    EXPECT_EQ(ListNames(), (Names{L"z.jpg"}));
}

// ---- File list ----

TEST_F(PickerTest, ListsTheFolderFilesByNameWithoutHiddenFilesOrFolders)
{
    Files("pics/", {"c.txt", "B.JPG", ".hidden.jpg", "a.jpg"});
    fs::create_directories(m_root / "pics/sub");
    WriteFile(m_root / "pics/big.bin", std::string(5000, 'x'));
    Open(L"/pics/");
    // Names are ordered without regard to case: "B.JPG" falls between "a.jpg" and "big.bin", where
    // a comparison by character code would have put it first.
    EXPECT_EQ(ListNames(), (Names{L"a.jpg", L"B.JPG", L"big.bin", L"c.txt"}));
    EXPECT_EQ(Cell(0, 1), "5");
    // 5000 / 1024 is about 4.88, and the fraction is dropped rather than rounded.
    EXPECT_EQ(Cell(2, 1), "4K");
    EXPECT_FALSE(Cell(0, 2).isEmpty());
    QHeaderView* header = List().header();
    EXPECT_EQ(header->sectionSize(0), 200);
    EXPECT_EQ(header->sectionSize(1), 120);
    EXPECT_EQ(header->sectionSize(2), 120);
    const QAbstractItemModel* model = List().model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal), "Name");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal), "Size");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal), "Date");
    const auto sizeAlignment = model->index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
    EXPECT_EQ(sizeAlignment & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_FALSE(model->index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
}

TEST_F(PickerTest, HeaderTapsToggleTheSortMarkAndTint)
{
    WriteFile(m_root / "pics/a.jpg", std::string(300, 'x'));
    WriteFile(m_root / "pics/b.jpg", std::string(100, 'x'));
    WriteFile(m_root / "pics/c.jpg", std::string(200, 'x'));
    Open(L"/pics/");
    auto* header = static_cast<CSortHeaderView*>(List().header());
    ASSERT_TRUE(header->HasImageList());
    auto tint = [&](int column) {
        return List().model()->index(0, column).data(Qt::BackgroundRole).value<QColor>();
    };
    const QColor blue(224, 224, 255);
    const QColor white(255, 255, 255);
    EXPECT_EQ(SortMarks(), (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(tint(0), blue);
    EXPECT_EQ(tint(1), white);

    // sortColumn only labels failures: it is the column counted from 1, negative for descending,
    // so -2 is Size descending. With sizes 300, 100 and 200 for a, b and c, ascending gives b, c,
    // a.
    const struct {
        int column;
        int sortColumn;
        std::vector<int> marks;
        Names order;
    } taps[] = {
        {0, -1, {2, 0, 0}, {L"c.jpg", L"b.jpg", L"a.jpg"}},  // the sorted column reverses
        {1, 2, {0, 1, 0}, {L"b.jpg", L"c.jpg", L"a.jpg"}},  // another column sorts ascending
        {1, -2, {0, 2, 0}, {L"a.jpg", L"c.jpg", L"b.jpg"}},
        {1, 2, {0, 1, 0}, {L"b.jpg", L"c.jpg", L"a.jpg"}},  // descending back to ascending
        {0, 1, {1, 0, 0}, {L"a.jpg", L"b.jpg", L"c.jpg"}},
    };
    for (const auto& tap : taps) {
        TapHeader(tap.column);
        EXPECT_EQ(SortMarks(), tap.marks) << tap.sortColumn;
        EXPECT_EQ(ListNames(), tap.order) << tap.sortColumn;
        EXPECT_EQ(tint(tap.column), blue) << tap.sortColumn;
        EXPECT_EQ(tint(tap.column == 0 ? 2 : 0), white) << tap.sortColumn;
    }

    // The marks are painted at the right end of the sorted section only.
    const QImage headerImage = header->grab().toImage();
    // An 18-pixel-wide strip that ends 4 pixels before the section's right end and keeps 4 pixels
    // away from the header's top and bottom, so that border lines there are not taken for a mark.
    auto markArea = [&](int column) {
        const int right = header->sectionViewportPosition(column) + header->sectionSize(column);
        return QRect(right - 22, 4, 18, header->height() - 8);
    };
    EXPECT_TRUE(HasDarkPixel(headerImage, markArea(0)));
    EXPECT_FALSE(HasDarkPixel(headerImage, markArea(1)));

    // The tint is painted: the left of the right-aligned Size cell in the first row.
    TapHeader(1);
    // A selected row is painted with the highlight, which would hide the tint.
    List().selectionModel()->clearSelection();
    const QImage image = List().viewport()->grab().toImage();
    const QRect sizeCell = List().visualRect(List().model()->index(0, 1));
    EXPECT_EQ(image.pixelColor(sizeCell.left() + 3, sizeCell.center().y()), blue);
}

TEST_F(PickerTest, DateSortDescendingIsKeptAcrossARefill)
{
    auto file = [&](const std::string& path, int day) {
        WriteFile(m_root / path, "x");
        // UTIME_OMIT leaves the access time as it is; only the modification time is set, day times
        // 86,400 seconds after a common start.
        const timespec times[2] = {{0, UTIME_OMIT}, {1236258429 + day * 86400, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (m_root / path).c_str(), times, 0), 0);
    };
    file("one/a", 2);
    file("one/b", 3);
    file("one/c", 1);
    file("two/x", 1);
    file("two/y", 5);
    file("two/z", 3);
    Open(L"/one/");
    TapHeader(2);
    // The first tap on Date sorts upwards and the second turns it round, so day 3 comes before 2
    // and 1.
    TapHeader(2);
    EXPECT_EQ(ListNames(), (Names{L"b", L"a", L"c"}));
    TapItem(Item({"two"}));
    // The new rows arrive already in the descending order, days 5, 3, 1, without another tap.
    EXPECT_EQ(ListNames(), (Names{L"y", L"z", L"x"}));
    EXPECT_EQ(static_cast<CSortHeaderView*>(List().header())->ItemImage(2), 2);
}

TEST_F(PickerTest, DragSelectsTheRowsUnderTheBand)
{
    Files("pics/", {"1", "2", "3", "4", "5", "6", "7"});
    Open(L"/pics/");
    QWidget* rows = List().viewport();
    // The pen goes down on the second row and moves down to the fifth.
    QTest::mousePress(rows, Qt::LeftButton, {}, RowCentre(1));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1}));
    QTest::mouseMove(rows, RowCentre(4));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 2, 3, 4}));
    QTest::mouseMove(rows, RowCentre(2));  // back up to the third
    // The selection is worked out again at each move, from the starting row to the pen, so rows 3
    // and 4 drop out on the way back.
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 2}));
    QTest::mouseMove(rows, RowCentre(0));  // above the start
    EXPECT_TRUE(SelectedRows().empty());
    QTest::mouseMove(rows, RowCentre(5));  // nothing until the pen is lifted
    EXPECT_TRUE(SelectedRows().empty());
    QTest::mouseRelease(rows, Qt::LeftButton, {}, RowCentre(5));
    EXPECT_TRUE(List().Band().IsEmpty());
    EXPECT_FALSE(Commands().pickOk->isEnabled());

    // A new drag works again; lifting the pen counts as a tap for OK.
    QTest::mousePress(rows, Qt::LeftButton, {}, RowCentre(3));
    QTest::mouseMove(rows, RowCentre(6));
    QTest::mouseRelease(rows, Qt::LeftButton, {}, RowCentre(6));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{3, 4, 5, 6}));
    EXPECT_TRUE(Commands().pickOk->isEnabled());

    // Starting on a selected row selects from there, not just the row under the lifted pen.
    QTest::mousePress(rows, Qt::LeftButton, {}, RowCentre(4));
    QTest::mouseMove(rows, RowCentre(5));
    QTest::mouseRelease(rows, Qt::LeftButton, {}, RowCentre(5));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{4, 5}));
}

TEST_F(PickerTest, FilesOfSeveralGibibytesSortByTheirWholeSize)
{
    // Growing an empty file with resize_file sets its length without writing data, so on file
    // systems with sparse files the gigabytes take almost no space.
    auto sparse = [&](const std::string& name, std::uint64_t size) {
        WriteFile(m_root / ("big/" + name), "");
        fs::resize_file(m_root / ("big/" + name), size);
    };
    sparse("four", 4 * kGiB + 10);
    sparse("three", 3 * kGiB);
    sparse("ten", 10);
    sparse("two", 2 * kGiB + 1);
    Open(L"/big/");
    TapHeader(1);
    // The sizes are chosen to go wrong in 32 bits: 4 GiB + 10 would be cut to 10 and tie with
    // "ten", and 2 GiB + 1 would be negative as a signed value.
    EXPECT_EQ(ListNames(), (Names{L"ten", L"two", L"three", L"four"}));
    EXPECT_EQ(Cell(0, 1), "10");
    EXPECT_EQ(Cell(1, 1), "2048M");
    EXPECT_EQ(Cell(2, 1), "3072M");
    EXPECT_EQ(Cell(3, 1), "4096M");
}

// ---- Thumbnail grid ----

TEST_F(PickerTest, GridAndListAgreeOnOrderAndSelection)
{
    // Sizes in an order unlike the names'.
    const std::pair<const char*, int> files[] = {{"a.jpg", 70}, {"b.jpg", 10}, {"c.txt", 50}, {"d.jpg", 20},
                                                 {"e.png", 60}, {"f.jpg", 30}, {"g.jpg", 40}};
    for (const auto& [name, size] : files)
        WriteFile(m_root / "pics" / name, std::string(static_cast<std::size_t>(size), 'x'));
    Open(L"/pics/");
    TapHeader(1);  // by size
    const Names bySize{L"b.jpg", L"d.jpg", L"f.jpg", L"g.jpg", L"c.txt", L"e.png", L"a.jpg"};
    ASSERT_EQ(ListNames(), bySize);
    TapRow(1);

    Tap(Commands().viewThumbnails);
    EXPECT_TRUE(Commands().viewThumbnails->isChecked());
    EXPECT_TRUE(Grid().isVisible());
    EXPECT_FALSE(List().isVisible());
    const QRect client = Dialog().ClientRect();
    EXPECT_EQ(Grid().geometry(), QRect(0, 267, client.width(), client.height() - 267));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1}));
    // The rows in reading order, three to a line.
    for (int row = 0; row < 7; ++row) {
        const QRect cell = Grid().visualRect(Grid().model()->index(row, 0));
        // row - row % 3 is the first row of the same line: 5 gives 3, and 6 gives 6.
        const QRect first = Grid().visualRect(Grid().model()->index(row - row % 3, 0));
        EXPECT_EQ(cell.top(), first.top()) << row;
        if (row % 3 != 0) {
            EXPECT_GT(cell.left(), Grid().visualRect(Grid().model()->index(row - 1, 0)).right()) << row;
        }
        if (row >= 3) {
            EXPECT_GT(cell.top(), Grid().visualRect(Grid().model()->index(row - 3, 0)).bottom()) << row;
        }
        EXPECT_EQ(Grid().model()->index(row, 0).data().toString().toStdWString(),
                  bySize[static_cast<std::size_t>(row)]);
    }
    // Dividing the viewport width by three can leave at most 2 pixels over, so the cells fill the
    // line to within that.
    EXPECT_GE(Grid().gridSize().width() * 3, Grid().viewport()->width() - 2);

    QWidget* cells = Grid().viewport();
    // The steps run in order on one dialog, each starting from what the one before it left. The
    // pen pressed in the first drag stays down through the next two steps and is lifted in the
    // third.
    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<int> selected;
    } steps[] = {
        {"tap", [&] { TapCell(3); }, {3}},
        {"tap with Ctrl adds", [&] { TapCell(5, Qt::ControlModifier); }, {3, 5}},
        {"tap below the cells clears",
         [&] { QTest::mouseClick(cells, Qt::LeftButton, {}, QPoint(5, cells->height() - 3)); },
         {}},
        {"drag from the first line to the second selects both lines",
         [&] {
             QTest::mousePress(cells, Qt::LeftButton, {}, CellCentre(1));
             // The band touches the first and the second line, and a line it meets is taken whole,
             // so cells 1 to 4 give rows 0 to 5.
             QTest::mouseMove(cells, CellCentre(4));
         },
         {0, 1, 2, 3, 4, 5}},
        {"back up to the first line",
         [&] { QTest::mouseMove(cells, CellCentre(2) + QPoint(0, 5)); },
         {0, 1, 2}},
        {"above the start clears", [&] { QTest::mouseMove(cells, CellCentre(1) - QPoint(0, 20)); }, {}},
        {"nothing more until the pen is lifted",
         [&] {
             QTest::mouseMove(cells, CellCentre(6));
             QTest::mouseRelease(cells, Qt::LeftButton, {}, CellCentre(6));
         },
         {}},
        {"a drag down to the last line",
         [&] {
             QTest::mousePress(cells, Qt::LeftButton, {}, CellCentre(4));
             QTest::mouseMove(cells, CellCentre(6));
             QTest::mouseRelease(cells, Qt::LeftButton, {}, CellCentre(6));
         },
         {3, 4, 5, 6}},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(SelectedRows(), step.selected) << step.what;
    }
    EXPECT_TRUE(Grid().Band().IsEmpty());
    EXPECT_TRUE(Commands().pickOk->isEnabled());

    // Back in the list: the same selection; a sort there holds in the grid, selection and all.
    Tap(Commands().viewThumbnails);
    EXPECT_TRUE(List().isVisible());
    EXPECT_FALSE(Grid().isVisible());
    EXPECT_EQ(SelectedRows(), (std::vector<int>{3, 4, 5, 6}));
    TapHeader(1);  // size descending
    // Seven rows are reversed, so row r becomes 6 - r and 3 to 6 turn into 3 to 0.
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 2, 3}));
    Tap(Commands().viewThumbnails);
    EXPECT_EQ(Grid().model()->index(0, 0).data().toString(), "a.jpg");
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 2, 3}));

    // The grid goes with the file pane through the views (coming back from the folders, the
    // list is read again and nothing is selected).
    Tap(Commands().viewFolders);
    EXPECT_FALSE(Grid().isVisible());
    Tap(Commands().viewList);
    // The choice of grid or list is kept apart from the view, so the List command brings back the
    // grid while thumbnails are switched on.
    EXPECT_TRUE(Grid().isVisible());
    EXPECT_FALSE(List().isVisible());
    EXPECT_EQ(ShownView(), ViewMode::List);
    EXPECT_TRUE(SelectedRows().empty());

    // OK returns the names in display order, not in the order of the taps.
    TapCell(2);
    TapCell(0, Qt::ControlModifier);
    Tap(Commands().pickOk);
    EXPECT_EQ(Dialog().result(), QDialog::Accepted);
    // Sizes run downwards here: a.jpg (70), e.png (60), c.txt (50), so rows 0 and 2 are a.jpg and
    // c.txt.
    EXPECT_EQ(Dialog().m_arrFileNames, (Names{L"a.jpg", L"c.txt"}));
}

// Whether the grid draws some pure red in the cell of `row`.
bool CellShowsRed(CThumbnailGrid& grid, int row)
{
    // The grab is in device pixels while visualRect is in logical ones, so each point is scaled:
    // at a ratio of 2, x 10 is read at 20.
    const QImage image = grid.viewport()->grab().toImage();
    const qreal scale = image.devicePixelRatio();
    const QRect cell = grid.visualRect(grid.model()->index(row, 0));
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QPoint at(qRound(x * scale), qRound(y * scale));
            // A cell partly outside the viewport gives points outside the image, which are passed
            // over. Only exact red counts, so blended edge pixels do not.
            if (image.rect().contains(at) && image.pixelColor(at) == QColor(Qt::red))
                return true;
        }
    }
    return false;
}

TEST_F(PickerTest, ThumbnailsComeForPicturesOnlyAndUpdateTheGrid)
{
    Files("pics/", {"a.jpg", "b.txt", "c.PNG"});
    Files("other/", {"a.jpg"});
    Open(L"/pics/");
    Tap(Commands().viewThumbnails);
    auto* service = Dialog().findChild<thumbnails::ThumbnailService*>();
    ASSERT_TRUE(service);
    QSignalSpy delivered(service, &thumbnails::ThumbnailService::thumbnailReady);
    // Every path asked for comes back once; the file that is not a picture is not asked for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.size() >= 2; }));
    // One more round of events, so that a duplicate or unwanted delivery already waiting is
    // recorded before the list is compared.
    QCoreApplication::processEvents();
    QStringList asked;
    for (const QList<QVariant>& signal : delivered)
        asked << QString::fromUtf8(signal[0].toByteArray());
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"/pics/a.jpg", "/pics/c.PNG"}));

    // The files hold only their own names as text, so no real picture comes of them; the test
    // plays the service's part and emits its signal with a picture of its own.
    QImage red(96, 64, QImage::Format_RGB32);
    red.fill(Qt::red);
    EXPECT_FALSE(CellShowsRed(Grid(), 0));
    emit service->thumbnailReady("/pics/a.jpg", red);
    EXPECT_TRUE(CellShowsRed(Grid(), 0));
    EXPECT_FALSE(CellShowsRed(Grid(), 1));
    const QModelIndex text = Grid().model()->index(1, 0);
    EXPECT_FALSE(text.data(Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(text.data(FileListModel::kThumbnailRole).isValid());
    // A file that gives none keeps its icon.
    emit service->thumbnailReady("/pics/c.PNG", QImage());
    EXPECT_FALSE(Grid().model()->index(2, 0).data(FileListModel::kThumbnailRole).isValid());

    // Another folder: what was asked for the old one is not shown for a file of the same name.
    Tap(Commands().viewSplit);
    TapItem(Item({"other"}));
    ASSERT_EQ(ListNames(), (Names{L"a.jpg"}));
    emit service->thumbnailReady("/pics/a.jpg", red);
    // Pictures are matched by full path; the file name alone would put the old folder's red into
    // this row.
    EXPECT_FALSE(Grid().model()->index(0, 0).data(FileListModel::kThumbnailRole).isValid());
    EXPECT_FALSE(CellShowsRed(Grid(), 0));
    // The spy also records the signals emitted by hand. Waiting until the service's own answer is
    // the last one keeps it from arriving after the red picture and replacing it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.last()[0].toByteArray() == "/other/a.jpg"; }));
    emit service->thumbnailReady("/other/a.jpg", red);
    EXPECT_TRUE(CellShowsRed(Grid(), 0));
}

TEST_F(PickerTest, GridAsksForTheRowsOnViewAndThoseThatScrollIntoView)
{
    std::vector<std::string> names;
    // The leading zero makes the order by name equal the order by number, so row 7 is "07.jpg".
    for (int i = 0; i < 60; ++i)
        names.push_back((i < 10 ? "0" : "") + std::to_string(i) + ".jpg");
    Files("pics/", names);
    Open(L"/pics/");
    Tap(Commands().viewThumbnails);
    auto* service = Dialog().findChild<thumbnails::ThumbnailService*>();
    ASSERT_TRUE(service);
    QSignalSpy delivered(service, &thumbnails::ThumbnailService::thumbnailReady);
    auto came = [&](const QByteArray& path) {
        return std::any_of(delivered.begin(), delivered.end(),
                           [&](const QList<QVariant>& signal) { return signal[0].toByteArray() == path; });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return came("/pics/00.jpg"); }));
    // Everything near the view comes; the last line, far below, is not asked for until it scrolls in.
    const int lastNear = Grid().VisibleRows(2).end - 1;
    // Guards the test itself: if the range near the view reached towards row 59, the check that it
    // was not asked for would mean nothing.
    ASSERT_LT(lastNear, 50);
    const QByteArray near = QStringLiteral("/pics/%1.jpg").arg(lastNear, 2, 10, QLatin1Char('0')).toUtf8();
    ASSERT_TRUE(QTest::qWaitFor([&] { return came(near); }));
    // An absence cannot be waited for, so 200 rounds of events give a wrong request for the last
    // row time to show.
    for (int turn = 0; turn < 200; ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(came("/pics/59.jpg"));
    Grid().scrollToBottom();
    EXPECT_TRUE(QTest::qWaitFor([&] { return came("/pics/59.jpg"); }));
}

TEST_F(PickerTest, AThumbnailLetGoForMemoryComesBackAloneWhenItsRowIsDrawnAgain)
{
    // The service reads the files themselves: the picker sees the real file system here, and the
    // thumbnail cache is the test's own.
    const fs::path folder = m_root / "pics";
    const testing_support::ScopedEnvironmentVariable cache("XDG_CACHE_HOME", (m_root / "cache").string());
    fs::create_directories(folder);
    QImage green(16, 16, QImage::Format_RGB32);
    green.fill(Qt::green);
    for (const char* name : {"a.png", "b.png"})
        ASSERT_TRUE(green.save(QString::fromStdString((folder / name).string()), "PNG"));
    platform::RealFolderEnumerator realFolders;
    Open(folder.wstring() + L"/", &realFolders);
    Tap(Commands().viewThumbnails);
    auto* service = Dialog().findChild<thumbnails::ThumbnailService*>();
    ASSERT_TRUE(service);
    QSignalSpy delivered(service, &thumbnails::ThumbnailService::thumbnailReady);
    const QByteArray a = QByteArray::fromStdString((folder / "a.png").string());
    const QByteArray b = QByteArray::fromStdString((folder / "b.png").string());
    auto count = [&](const QByteArray& path) {
        return std::count_if(delivered.begin(), delivered.end(),
                             [&](const QList<QVariant>& signal) { return signal[0].toByteArray() == path; });
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(a) == 1 && count(b) == 1; }));
    QCoreApplication::processEvents();
    ASSERT_TRUE(Grid().model()->index(0, 0).data(FileListModel::kThumbnailRole).isValid());

    // A picture larger than the model keeps is let go at once; the next request makes it again,
    // and only it.
    QImage huge(4096, 4096, QImage::Format_RGB32);
    // 4096 by 4096 pixels at 4 bytes each are 64 MiB.
    huge.fill(Qt::blue);
    emit service->thumbnailReady(a, huge);
    EXPECT_FALSE(Grid().model()->index(0, 0).data(FileListModel::kThumbnailRole).isValid());
    // A narrower dialog lays the grid out anew, which makes it request thumbnails for rows that
    // have none.
    Dialog().resize(Dialog().width() - 20, Dialog().height());
    // Three deliveries for a.png: the first from the service, the hand-made one with the huge
    // picture, and the service's second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count(a) == 3; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Grid().model()->index(0, 0).data(FileListModel::kThumbnailRole).isValid());
    EXPECT_EQ(count(b), 1);
}

// ---- Touch ----

// A finger on a touch screen, made once for the process.
QPointingDevice* TouchScreen()
{
    static QPointingDevice* finger = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return finger;
}

// A finger put down at `from`, drawn in steps to `to`, and lifted there.
void FingerDrag(QWidget* surface, QPoint from, QPoint to)
{
    constexpr int kSteps = 10;
    // Each touch sequence is sent when its temporary is destroyed at the end of the statement, so
    // press, moves and release go out as separate events.
    QTest::touchEvent(surface, TouchScreen()).press(0, from, surface);
    for (int step = 1; step <= kSteps; ++step) {
        // The pause spreads the moves over time, as the scroller works out its speed from when
        // they happen.
        QTest::qWait(5);
        // Multiplying before dividing keeps the steps even, and the tenth lands exactly on the end
        // point.
        QTest::touchEvent(surface, TouchScreen()).move(0, from + (to - from) * step / kSteps, surface);
    }
    QTest::touchEvent(surface, TouchScreen()).release(0, to, surface);
}

TEST_F(PickerTest, AFingerFlicksTheTreeAndTheGridWhileThePenStillSelects)
{
    std::vector<std::string> names;
    // These names are not pictures, so the grid asks for no thumbnails here.
    for (int i = 0; i < 60; ++i)
        names.push_back((i < 10 ? "0" : "") + std::to_string(i) + ".txt");
    Files("pics/", names);
    for (int i = 0; i < 40; ++i)
        fs::create_directories(m_root / "pics" / ("folder" + std::to_string(i)));
    Open(L"/pics/");
    // After the finger is lifted the view may keep gliding; the scroller becomes Inactive once it
    // has stopped, and qWaitFor gives false if that takes too long.
    auto settled = [](QAbstractScrollArea& view) {
        return QTest::qWaitFor(
            [&] { return QScroller::scroller(view.viewport())->state() == QScroller::Inactive; });
    };

    // The tree scrolls under a finger; the folder stays the one selected.
    QWidget* folders = Tree().viewport();
    ASSERT_EQ(Tree().verticalScrollBar()->value(), 0);
    FingerDrag(folders, QPoint(40, folders->height() - 10), QPoint(40, 10));
    ASSERT_TRUE(settled(Tree()));
    EXPECT_GT(Tree().verticalScrollBar()->value(), 0);
    // A finger put down on an item and drawn away must not count as a tap on it, or another folder
    // would be opened and the 60 rows lost.
    EXPECT_EQ(Dialog().m_strFolder, L"/pics/");
    EXPECT_EQ(ListNames().size(), 60u);

    // The grid scrolls under a finger without a band selecting the rows it passes.
    Tap(Commands().viewThumbnails);
    QWidget* cells = Grid().viewport();
    ASSERT_EQ(Grid().verticalScrollBar()->value(), 0);
    FingerDrag(cells, QPoint(cells->width() / 2, cells->height() - 10), QPoint(cells->width() / 2, 10));
    ASSERT_TRUE(settled(Grid()));
    EXPECT_GT(Grid().verticalScrollBar()->value(), 0);
    // The first touch may select the cell under it; a band would have taken at least a whole line.
    EXPECT_LE(SelectedRows().size(), 1u);
    EXPECT_TRUE(Grid().Band().IsEmpty());

    // A pen drag in the grid still selects the grid rows it meets, and does not scroll.
    Grid().scrollToTop();
    QTest::mousePress(cells, Qt::LeftButton, {}, CellCentre(0));
    QTest::mouseMove(cells, CellCentre(3));
    QTest::mouseRelease(cells, Qt::LeftButton, {}, CellCentre(3));
    // Cells 0 and 3 are in the first and second line, and both lines are taken whole.
    EXPECT_EQ(SelectedRows(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Grid().verticalScrollBar()->value(), 0);

    // A finger's tap on a cell selects it alone.
    QTest::touchEvent(cells, TouchScreen()).press(0, CellCentre(4), cells);
    QTest::touchEvent(cells, TouchScreen()).release(0, CellCentre(4), cells);
    EXPECT_EQ(SelectedRows(), (std::vector<int>{4}));

    // In the list, which no finger flicks, a finger's drag selects like the pen.
    Tap(Commands().viewThumbnails);
    FingerDrag(List().viewport(), RowCentre(1), RowCentre(4));
    EXPECT_EQ(SelectedRows(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(Commands().pickOk->isEnabled());
}

TEST(IsPictureNameTest, Extensions)
{
    const struct {
        const wchar_t* name;
        bool picture;
    } cases[] = {
        {L"a.jpg", true},      {L"B.JPG", true},  {L"c.jpeg", true},   {L"d.png", true},
        {L"e.TiF", true},      {L"f.tiff", true}, {L"g.bmp", true},    {L"h.txt", false},
        {L"m.raw", false},     {L"jpg", false},  // no extension
        {L"i.jpg.txt", false},  // the last extension counts
        {L"j.jpgx", false},    {L"k.", false},    {L"l.tiffs", false},
    };
    // The text after the last dot must match as a whole and in either letter case: "e.TiF" passes,
    // "j.jpgx" and "l.tiffs" do not, and a name that ends in a dot has nothing to match.
    for (const auto& c : cases)
        EXPECT_EQ(IsPictureName(c.name), c.picture) << c.name;
}

}  // namespace
