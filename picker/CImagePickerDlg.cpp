/*
 * Runs the picture picker: a folder tree, a file list and a thumbnail grid over one model, and a
 * command bar, all placed by hand. The first show calls OnInitDialog, which builds the bar, walks
 * the tree to the start folder and fills the list once. Afterwards a folder selection stores
 * m_strFolder and refills the model, a tap updates the OK command, and view changes, resizing and
 * splitter drags go through PlacePanes. Fills read through m_pReads, which points to the walk's
 * memo during set-up and to m_folders otherwise. OnPickOk collects the selected names before it
 * accepts.
 */
#include "picker/CImagePickerDlg.h"

#include "res/Assets.h"
#include "res/Icons.h"
#include "picker/CDragSelectListCtrl.h"
#include "picker/CSortHeaderView.h"
#include "picker/CThumbnailGrid.h"
#include "res/DialogTemplates.h"
#include "res/DialogWidgets.h"
#include "picker/FileListModel.h"
#include "picker/FolderPaths.h"
#include "handheld/LocaleTexts.h"
#include "handheld/TextEncoding.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolBar>

#include <algorithm>
#include <cstdlib>

namespace {

// The short-date picture is read into a buffer of 64 characters.
constexpr std::size_t kMaxDatePicture = 63;
// The tree's and the list's icons, and the command bar's pictures.
constexpr int kSmallIconEdge = 16 * CImagePickerDlg::kDisplayScale;
constexpr QSize kCommandPictureSize(32, 30);
// The header's marks, in the order of their images.
enum SortMark { kNoMark, kAscendingMark, kDescendingMark };

// The signed sort number (1 name, 2 size, 3 date; negative: descending) as a column and an order.
int SortSection(int sortColumn)
{
    // The magnitude is the column plus one, so that column 0 can carry a sign too: -2 means
    // section 1, descending. A 0 would give section -1, which is no column.
    return std::abs(sortColumn) - 1;
}
Qt::SortOrder SortOrderOf(int sortColumn)
{
    return sortColumn < 0 ? Qt::DescendingOrder : Qt::AscendingOrder;
}

// The wait cursor for the lifetime of the guard.
class WaitCursor {
public:
    // Qt stacks override cursors, so guards may nest: the one in FillFileList ends inside the one
    // in OnInitDialog, and the wait cursor stays until the outer one goes.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// An enumerator passed in is not owned and must outlive the dialog; without one the dialog creates
// its own. m_folders refers to the object m_ownFolders holds, so m_ownFolders has to be
// initialised first.
CImagePickerDlg::CImagePickerDlg(QWidget* parent, platform::FolderEnumerator* folders)
    : CHeaderDialog(res::IDD_FILE_OPEN, parent)
    , m_ownFolders(folders ? nullptr : std::make_unique<platform::RealFolderEnumerator>())
    , m_folders(folders ? *folders : *m_ownFolders)
    , m_pReads(&m_folders)
    , m_strDatePicture(handheld::ShortDatePicture().substr(0, kMaxDatePicture))
{
    m_strTitle = QStringLiteral("select picture");

    m_pListModel = new FileListModel(this);
    m_list = new CDragSelectListCtrl(this);
    m_pHeader = new CSortHeaderView(m_list);
    m_list->setHeader(m_pHeader);
    m_list->setModel(m_pListModel);
    // The view turns header taps off when it takes a header; the taps sort here.
    m_pHeader->setSectionsClickable(true);
    m_list->setIconSize(QSize(kSmallIconEdge, kSmallIconEdge));
    connect(m_list, &CDragSelectListCtrl::Tapped, this, &CImagePickerDlg::OnListTapped);
    connect(m_pHeader, &QHeaderView::sectionClicked, this, &CImagePickerDlg::OnHeaderItemClick);

    // One model, two views: the grid shows the list's rows and shares its selection.
    m_grid = new CThumbnailGrid(this);
    m_grid->setModel(m_pListModel);
    // Setting a model gives a view a new selection model of its own, so the shared one must be set
    // after setModel, on both views.
    m_grid->setSelectionModel(m_list->selectionModel());
    m_grid->hide();
    connect(m_grid, &CThumbnailGrid::Tapped, this, &CImagePickerDlg::OnListTapped);

    m_tree = new CFolderTree(m_folders, this);
    m_tree->setIconSize(QSize(kSmallIconEdge, kSmallIconEdge));
    connect(m_tree, &CFolderTree::FolderSelected, this, &CImagePickerDlg::OnSelChanged);
}

CImagePickerDlg::~CImagePickerDlg() = default;

const FileListing& CImagePickerDlg::Listing() const
{
    return m_pListModel->Listing();
}

bool CImagePickerDlg::OnInitDialog()
{
    WaitCursor wait;
    res::FitToHandheldScreen(this);

    // The bar comes before OnSize, which subtracts the bar's height when it places the panes.
    CreateCommandBar();
    OnSize();

    m_tree->InsertRoot();
    // The walk reads each folder on the way once and leaves the list alone; the list is filled
    // once, for the folder where the walk ends, from the read that the walk made of it.
    FolderReadMemo memo(m_folders);
    m_pReads = &memo;
    m_bWalking = true;
    // The walk gets m_strFolder by reference, while OnSelChanged rewrites it at each step. WalkTo
    // splits the path once, before its first selection, so the changes do not disturb it;
    // afterwards m_strFolder names the folder that was reached.
    m_tree->WalkTo(m_strFolder, memo);
    m_bWalking = false;

    m_list->setColumnWidth(kNameColumn, kNameColumnWidth);
    m_list->setColumnWidth(kSizeColumn, kSizeColumnWidth);
    m_list->setColumnWidth(kDateColumn, kDateColumnWidth);

    const QIcon ascending = res::Icon(res::kSortAscendingIconPath);
    const QIcon descending = res::Icon(res::kSortDescendingIconPath);
    if (!ascending.isNull() && !descending.isNull()) {
        // Indexed by SortMark, so the empty icon for kNoMark has to stay first. With either
        // picture missing, the header gets no images at all.
        m_imlSort = {QIcon(), ascending, descending};
        m_pHeader->SetImageList(m_imlSort);
    }
    UpdateSortMarks();
    UpdateCommandStates();
    FillFileList(m_strFolder, m_strPattern);
    // The memo is a local object: the pointer has to leave it before this function returns, or the
    // next fill would read through a destroyed one.
    m_pReads = &m_folders;
    return true;
}

void CImagePickerDlg::CreateCommandBar()
{
    m_pCommandBar = new QToolBar(this);
    m_pCommandBar->setMovable(false);
    m_pCommandBar->setFloatable(false);
    m_pCommandBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_pCommandBar->setIconSize(kCommandPictureSize);
    auto add = [this](const char* icon, const char* text) {
        return m_pCommandBar->addAction(res::Icon(icon), QString::fromLatin1(text));
    };
    m_commands.pickOk = add(res::kPickOkIconPath, "OK");
    connect(m_commands.pickOk, &QAction::triggered, this, &CImagePickerDlg::OnPickOk);
    m_commands.pickCancel = add(res::kPickCancelIconPath, "Cancel");
    connect(m_commands.pickCancel, &QAction::triggered, this, &CImagePickerDlg::reject);
    m_pCommandBar->addSeparator();

    // One view is shown at a time: the group keeps exactly one of its commands pressed.
    m_pViewGroup = new QActionGroup(this);
    m_commands.viewSplit = add(res::kViewSplitIconPath, "Folders and files");
    m_commands.viewFolders = add(res::kViewFoldersIconPath, "Folders");
    m_commands.viewList = add(res::kViewListIconPath, "Files");
    for (QAction* view : {m_commands.viewSplit, m_commands.viewFolders, m_commands.viewList}) {
        view->setCheckable(true);
        m_pViewGroup->addAction(view);
    }
    // Checking an action from code does not emit triggered, so this presses the button without
    // running SetViewMode.
    m_commands.viewSplit->setChecked(true);
    connect(m_commands.viewSplit, &QAction::triggered, this, &CImagePickerDlg::OnViewSplit);
    connect(m_commands.viewFolders, &QAction::triggered, this, &CImagePickerDlg::OnViewFolders);
    connect(m_commands.viewList, &QAction::triggered, this, &CImagePickerDlg::OnViewList);

    // Grid or list is a choice of its own, kept across the three views.
    m_commands.viewThumbnails = add(res::kViewThumbnailsIconPath, "Thumbnails");
    m_commands.viewThumbnails->setCheckable(true);
    // Unlike triggered, toggled also fires when code changes the check state, so the panes follow
    // either way.
    connect(m_commands.viewThumbnails, &QAction::toggled, this, &CImagePickerDlg::OnViewThumbnails);
    m_pCommandBar->show();
    LayOutCommandBar();
}

void CImagePickerDlg::LayOutCommandBar()
{
    // A resize can arrive before the first show has built the bar.
    if (!m_pCommandBar)
        return;
    const int height = m_pCommandBar->sizeHint().height();
    // A bar 36 pixels high in a dialog of 320 starts at y = 284.
    m_pCommandBar->setGeometry(0, this->height() - height, width(), height);
}

QRect CImagePickerDlg::ClientRect() const
{
    const int commandBar = m_pCommandBar ? m_pCommandBar->height() : 0;
    // What the bar leaves free: rows 0 to 283 in a dialog of 320 with a bar of 36. The height
    // stops at 0 when the dialog is lower than the bar.
    return QRect(0, 0, width(), std::max(0, height() - commandBar));
}

PaneLayout CImagePickerDlg::SplitLayout(int splitPos) const
{
    const QRect client = ClientRect();
    // Laid out as a split whatever the current mode. Callers take splitPos from the result, the
    // position as laid out, instead of the one they passed in.
    return LayOutPanes(ViewMode::Split, client.width(), client.height(), m_nHeaderHeight, splitPos);
}

void CImagePickerDlg::OnSize()
{
    // The bar's geometry goes first, since PlacePanes takes the client area from its height.
    LayOutCommandBar();
    PlacePanes();
    update();
}

void CImagePickerDlg::PlacePanes()
{
    // A dialog too small for the splitter squeezes the panes but keeps m_nSplitPos for later.
    const QRect client = ClientRect();
    const PaneLayout shown
        = LayOutPanes(m_nViewMode, client.width(), client.height(), m_nHeaderHeight, m_nSplitPos);
    QWidget* files = FilePane();
    (files == m_list ? static_cast<QWidget*>(m_grid) : m_list)->hide();
    m_tree->setGeometry(res::ToQRect(shown.tree));
    files->setGeometry(res::ToQRect(shown.files));
    // Split shows both panes, Folders only the tree, List only the files.
    m_tree->setVisible(m_nViewMode != ViewMode::List);
    files->setVisible(m_nViewMode != ViewMode::Folders);
}

QWidget* CImagePickerDlg::FilePane() const
{
    return m_bThumbnails ? static_cast<QWidget*>(m_grid) : m_list;
}

void CImagePickerDlg::PaintExtras(QPainter& painter)
{
    if (m_nViewMode != ViewMode::Split)
        return;
    // QRect::right is the last column inside the rectangle: 239 for a width of 240.
    const int right = ClientRect().right();
    // Uses the position as laid out, not m_nSplitPos, so the lines stay with the panes when the
    // dialog is too small for the stored position.
    const int split = SplitLayout(m_nSplitPos).splitPos;
    painter.drawLine(0, split, right, split);
    painter.drawLine(0, split + kSplitBarLineGap, right, split + kSplitBarLineGap);
}

void CImagePickerDlg::UpdateCommandStates()
{
    if (m_commands.pickOk)
        m_commands.pickOk->setEnabled(m_bFileSelected);
}

void CImagePickerDlg::OnPickOk()
{
    // Names from an earlier OK must not stay in front of the new ones.
    m_arrFileNames.clear();
    // The selection model promises no order, so the rows are sorted to return the names as the
    // list shows them.
    QModelIndexList selected = m_list->selectionModel()->selectedRows(0);
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    // A row is a position in the sorted view; EntryOfRow turns it into the index that the listing
    // is addressed by.
    for (const QModelIndex& index : selected)
        m_arrFileNames.emplace_back(Listing().Name(m_pListModel->EntryOfRow(index.row())));
    accept();
}

void CImagePickerDlg::OnViewSplit()
{
    SetViewMode(ViewMode::Split);
}

void CImagePickerDlg::OnViewFolders()
{
    SetViewMode(ViewMode::Folders);
}

void CImagePickerDlg::OnViewList()
{
    SetViewMode(ViewMode::List);
}

void CImagePickerDlg::OnViewThumbnails(bool checked)
{
    m_bThumbnails = checked;
    PlacePanes();
    // The view that takes over shows the current row where the other one had it in sight.
    auto* shown = checked ? static_cast<QAbstractItemView*>(m_grid) : m_list;
    if (shown->currentIndex().isValid())
        shown->scrollTo(shown->currentIndex());
    update();
}

void CImagePickerDlg::SetViewMode(ViewMode mode)
{
    // The folders-only view leaves the list as it was; showing the list again brings it up to date.
    const bool refill = m_nViewMode == ViewMode::Folders && mode != ViewMode::Folders;
    // The refill test above needs the old mode, so it has to come before this assignment. Between
    // Split and List nothing is refilled, as OnSelChanged fills the list in both.
    m_nViewMode = mode;
    PlacePanes();
    if (refill)
        FillFileList(m_strFolder, m_strPattern);
    UpdateCommandStates();
    update();
}

void CImagePickerDlg::OnSelChanged(const std::wstring& folder)
{
    // Stored even when no fill follows: the end of the walk and the way out of the folders-only
    // view both fill from it.
    m_strFolder = folder;
    if (m_nViewMode != ViewMode::Folders && !m_bWalking)
        FillFileList(m_strFolder, m_strPattern);
}

void CImagePickerDlg::FillFileList(const std::wstring& folder, const std::wstring& pattern)
{
    WaitCursor wait;
    m_pListModel->Fill(*m_pReads, ToMultiByte(folder), ToMultiByte(pattern), m_strDatePicture);
}

void CImagePickerDlg::SortFileList()
{
    m_pListModel->sort(SortSection(m_nSortColumn), SortOrderOf(m_nSortColumn));
}

void CImagePickerDlg::OnHeaderItemClick(int column)
{
    // A tap on the column already sorted ascending flips the sign, any other tap sorts ascending.
    // For column 1 the number goes from 2 to -2 and back to 2; coming from column 0 it starts at
    // 2.
    m_nSortColumn = m_nSortColumn == column + 1 ? -(column + 1) : column + 1;
    UpdateSortMarks();
    SortFileList();
}

void CImagePickerDlg::UpdateSortMarks()
{
    // Every heading is centred, as the marks' format asks.
    m_pHeader->setDefaultAlignment(Qt::AlignCenter);
    // The view's own sorting is off, so this only records section and order in the header, where
    // the lines below read them back. The rows move in SortFileList.
    m_pHeader->setSortIndicator(SortSection(m_nSortColumn), SortOrderOf(m_nSortColumn));
    const SortMark sortMark = m_pHeader->sortIndicatorOrder() == Qt::AscendingOrder ? kAscendingMark : kDescendingMark;
    for (int column = 0; column < m_pHeader->count(); ++column)
        m_pHeader->SetItemImage(column, column == m_pHeader->sortIndicatorSection() ? sortMark : kNoMark);
}

void CImagePickerDlg::OnListTapped()
{
    // Both views share this selection model, so the answer also holds for a tap in the grid.
    m_bFileSelected = m_list->selectionModel()->hasSelection();
    UpdateCommandStates();
}

void CImagePickerDlg::showEvent(QShowEvent* event)
{
    // A dialog is shown again after each hide; without the flag, a second show would add another
    // command bar and another root. It is set before the call, so that a show event during set-up
    // does not start it again.
    if (!m_bInitialized) {
        m_bInitialized = true;
        OnInitDialog();
    }
    CHeaderDialog::showEvent(event);
}

void CImagePickerDlg::resizeEvent(QResizeEvent* event)
{
    OnSize();
    CHeaderDialog::resizeEvent(event);
}

void CImagePickerDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter on the number pad arrives with KeypadModifier set. With Ctrl, Shift or Alt held, the
    // key goes to the base class.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
    }
    CHeaderDialog::keyPressEvent(event);
}

void CImagePickerDlg::mousePressEvent(QMouseEvent* event)
{
    // Presses that the command bar passes on come from outside the client area.
    const QPoint pen = event->position().toPoint();
    if (m_nViewMode == ViewMode::Split && event->button() == Qt::LeftButton && ClientRect().contains(pen)) {
        m_bDragging = true;
        // Starts from the position on screen: the stored one may lie outside a dialog that has
        // shrunk, and the offset would then be measured from a bar that is not there.
        m_nSplitPos = SplitLayout(m_nSplitPos).splitPos;
        // Keeps the bar from jumping to the pen. Pressed at y = 153 with the bar at 150, the
        // offset is 3; a move to 173 then asks for 170.
        m_nGrabOffset = pen.y() - m_nSplitPos;
    }
    CHeaderDialog::mousePressEvent(event);
}

void CImagePickerDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (m_nViewMode == ViewMode::Split && m_bDragging) {
        // Stores the position that the layout returns, not the pen's, so a pen that overshoots
        // leaves nothing to be made up on the way back.
        m_nSplitPos = SplitLayout(event->position().toPoint().y() - m_nGrabOffset).splitPos;
        PlacePanes();
        // Paints at once, where update would wait for the event loop, so the split lines keep up
        // with the pen.
        repaint();
    }
    CHeaderDialog::mouseMoveEvent(event);
}

void CImagePickerDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_nViewMode == ViewMode::Split && event->button() == Qt::LeftButton) {
        m_bDragging = false;
        repaint();
    }
    CHeaderDialog::mouseReleaseEvent(event);
}
