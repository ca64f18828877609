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
#include "thumbnails/ThumbnailService.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>

namespace {

constexpr int kDataRole = Qt::UserRole;
// Tree item data: not read yet, read with sub-folders, read without.
constexpr int kNotRead = -1;
constexpr int kHasSubfolders = 1;
constexpr int kNoSubfolders = 0;
// The short-date picture is read into a buffer of 64 characters.
constexpr std::size_t kMaxDatePicture = 63;
// Grid rows above and below those on view whose thumbnails are asked for after theirs.
constexpr int kThumbnailMarginRows = 2;

// The wait cursor for the lifetime of the guard.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

CImagePickerDlg::CImagePickerDlg(QWidget* parent, platform::FolderEnumerator* folders)
    : CHeaderDialog(res::IDD_FILE_OPEN, parent)
    , m_ownFolders(folders ? nullptr : std::make_unique<platform::RealFolderEnumerator>())
    , m_folders(folders ? *folders : *m_ownFolders)
    , m_pReads(&m_folders)
    , m_strDatePicture(handheld::ShortDatePicture().substr(0, kMaxDatePicture))
{
    m_strTitle = QStringLiteral("select picture");

    m_list = new CDragSelectListCtrl(this);
    m_pHeader = new CSortHeaderView(m_list);
    m_list->setHeader(m_pHeader);
    m_pListModel = new FileListModel(m_imlSystem, this);
    m_list->setModel(m_pListModel);
    // The view turns header taps off when it takes a header; the taps sort here.
    m_pHeader->setSectionsClickable(true);
    m_list->setIconSize(QSize(16 * kDisplayScale, 16 * kDisplayScale));
    connect(m_list, &CDragSelectListCtrl::Tapped, this, &CImagePickerDlg::OnListTapped);
    connect(m_pHeader, &QHeaderView::sectionClicked, this, &CImagePickerDlg::OnHeaderItemClick);

    // One model, two views: the grid shows the list's rows and shares its selection.
    m_grid = new CThumbnailGrid(this);
    m_grid->setModel(m_pListModel);
    m_grid->setSelectionModel(m_list->selectionModel());
    m_grid->hide();
    connect(m_grid, &CThumbnailGrid::Tapped, this, &CImagePickerDlg::OnListTapped);
    connect(m_grid, &CThumbnailGrid::VisibleRowsChanged, this, &CImagePickerDlg::ScheduleThumbnailRequest);
    connect(m_pListModel, &QAbstractItemModel::layoutChanged, this,
            &CImagePickerDlg::ScheduleThumbnailRequest);

    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(1);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setIconSize(QSize(16 * kDisplayScale, 16 * kDisplayScale));
    connect(m_tree, &QTreeWidget::itemExpanded, this, &CImagePickerDlg::OnItemExpanding);
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelChanged(current); });
}

CImagePickerDlg::~CImagePickerDlg()
{
    // Nothing runs for a dialog that is going; the views and their model use m_imlSystem, which
    // goes before the base's children.
    delete m_pThumbnails;
    delete m_grid;
    delete m_list;
    delete m_pListModel;
}

const FileListing& CImagePickerDlg::Listing() const
{
    return m_pListModel->Listing();
}

bool CImagePickerDlg::OnInitDialog()
{
    WaitCursor wait;
    res::FitToHandheldScreen(this);

    CreateCommandBar();
    OnSize();

    auto* root = new QTreeWidgetItem(m_tree, QStringList(QStringLiteral("/")));
    root->setIcon(0, m_imlSystem.RootIcon());
    SetItemData(root, kNotRead);
    // The walk reads each folder on the way once and leaves the list alone; the list is filled
    // once, for the folder where the walk ends, from the read that the walk made of it.
    FolderReadMemo memo(m_folders);
    m_pReads = &memo;
    m_bWalking = true;
    WalkToStartFolder();
    m_bWalking = false;

    m_list->setColumnWidth(0, 100 * kDisplayScale);
    m_list->setColumnWidth(1, 60 * kDisplayScale);
    m_list->setColumnWidth(2, 60 * kDisplayScale);

    const QIcon ascending = res::Icon(res::kSortAscendingIconPath);
    const QIcon descending = res::Icon(res::kSortDescendingIconPath);
    if (!ascending.isNull() && !descending.isNull()) {
        m_imlSort = {QIcon(), ascending, descending};
        m_pHeader->SetImageList(m_imlSort);
    }
    UpdateSortMarks();
    UpdateCommandStates();
    FillFileList(m_strFolder, m_strPattern);
    m_pReads = &m_folders;
    return true;
}

void CImagePickerDlg::CreateCommandBar()
{
    m_pCommandBar = new QToolBar(this);
    m_pCommandBar->setMovable(false);
    m_pCommandBar->setFloatable(false);
    m_pCommandBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_pCommandBar->setIconSize(QSize(32, 30));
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
    m_commands.viewSplit->setChecked(true);
    connect(m_commands.viewSplit, &QAction::triggered, this, &CImagePickerDlg::OnViewSplit);
    connect(m_commands.viewFolders, &QAction::triggered, this, &CImagePickerDlg::OnViewFolders);
    connect(m_commands.viewList, &QAction::triggered, this, &CImagePickerDlg::OnViewList);

    // Grid or list is a choice of its own, kept across the three views.
    m_commands.viewThumbnails = add(res::kViewThumbnailsIconPath, "Thumbnails");
    m_commands.viewThumbnails->setCheckable(true);
    connect(m_commands.viewThumbnails, &QAction::toggled, this, &CImagePickerDlg::OnViewThumbnails);
    m_pCommandBar->show();
    LayOutCommandBar();
}

void CImagePickerDlg::LayOutCommandBar()
{
    if (!m_pCommandBar)
        return;
    const int height = m_pCommandBar->sizeHint().height();
    m_pCommandBar->setGeometry(0, this->height() - height, width(), height);
}

QRect CImagePickerDlg::ClientRect() const
{
    const int commandBar = m_pCommandBar ? m_pCommandBar->height() : 0;
    return QRect(0, 0, width(), std::max(0, height() - commandBar));
}

PaneLayout CImagePickerDlg::SplitLayout(int splitPos) const
{
    const QRect client = ClientRect();
    return LayOutPanes(ViewMode::Split, client.width(), client.height(), m_nHeaderHeight, splitPos);
}

void CImagePickerDlg::OnSize()
{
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
    const int right = ClientRect().right();
    const int split = SplitLayout(m_nSplitPos).splitPos;
    painter.drawLine(0, split, right, split);
    painter.drawLine(0, split + 6, right, split + 6);
}

void CImagePickerDlg::UpdateCommandStates()
{
    if (m_commands.pickOk)
        m_commands.pickOk->setEnabled(m_bFileSelected);
}

void CImagePickerDlg::OnPickOk()
{
    m_arrFileNames.clear();
    QModelIndexList selected = m_list->selectionModel()->selectedRows(0);
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : selected)
        m_arrFileNames.push_back(Listing().Entry(m_pListModel->EntryOfRow(index.row())).name);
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
    // The service starts with the first use of the grid: a picker used without it starts none.
    if (checked && !m_pThumbnails) {
        m_pThumbnails = new thumbnails::ThumbnailService({}, this);
        connect(m_pThumbnails, &thumbnails::ThumbnailService::thumbnailReady, this,
                &CImagePickerDlg::OnThumbnailReady);
    }
    PlacePanes();
    // The view that takes over shows the current row where the other one had it in sight.
    auto* shown = checked ? static_cast<QAbstractItemView*>(m_grid) : m_list;
    if (shown->currentIndex().isValid())
        shown->scrollTo(shown->currentIndex());
    if (checked)
        ScheduleThumbnailRequest();
    else
        CancelThumbnails();
    update();
}

void CImagePickerDlg::ScheduleThumbnailRequest()
{
    // Scrolling, resizing and sorting come in bursts: one request after them is enough.
    if (!m_bThumbnails || m_bRequestPending)
        return;
    m_bRequestPending = true;
    QTimer::singleShot(0, this, [this] {
        m_bRequestPending = false;
        RequestThumbnails();
    });
}

void CImagePickerDlg::RequestThumbnails()
{
    if (!m_bThumbnails || !m_grid->isVisible() || !m_pThumbnails)
        return;
    const RowRange onView = m_grid->VisibleRows();
    const RowRange around = m_grid->VisibleRows(kThumbnailMarginRows);
    QList<QByteArray> paths;
    bool redo = false;
    auto want = [&](int row) {
        const std::size_t entry = m_pListModel->EntryOfRow(row);
        if (!m_pListModel->WantsThumbnail(entry))
            return;
        const QByteArray path
            = QByteArray::fromStdString(ToMultiByte(m_strListFolder + Listing().Entry(entry).name));
        redo = redo || m_delivered.contains(path);
        m_entryOfPath.insert(path, entry);
        paths.append(path);
    };
    for (int row = onView.first; row < onView.end; ++row)
        want(row);
    for (int row = onView.end; row < around.end; ++row)
        want(row);
    for (int row = around.first; row < onView.first; ++row)
        want(row);
    // The service makes a path once per cancel: a thumbnail let go for memory needs a cancel first.
    if (redo) {
        m_pThumbnails->CancelAll();
        m_delivered.clear();
    }
    m_pThumbnails->Request(paths);
}

void CImagePickerDlg::OnThumbnailReady(const QByteArray& path, const QImage& image)
{
    m_delivered.insert(path);
    const auto entry = m_entryOfPath.constFind(path);
    if (entry != m_entryOfPath.constEnd())
        m_pListModel->SetThumbnail(*entry, image);
}

void CImagePickerDlg::CancelThumbnails()
{
    if (m_pThumbnails)
        m_pThumbnails->CancelAll();
    m_entryOfPath.clear();
    m_delivered.clear();
}

void CImagePickerDlg::done(int result)
{
    CancelThumbnails();
    CHeaderDialog::done(result);
}

void CImagePickerDlg::SetViewMode(ViewMode mode)
{
    // The folders-only view leaves the list as it was; showing the list again brings it up to date.
    const bool refill = m_nViewMode == ViewMode::Folders && mode != ViewMode::Folders;
    // Thumbnails are of no use while the file pane is hidden.
    if (mode == ViewMode::Folders)
        CancelThumbnails();
    m_nViewMode = mode;
    PlacePanes();
    if (refill)
        FillFileList(m_strFolder, m_strPattern);
    UpdateCommandStates();
    update();
}

void CImagePickerDlg::SetItemData(QTreeWidgetItem* item, int data)
{
    item->setData(0, kDataRole, data);
    // An unread folder offers an expand button; a read one only when it has sub-folders.
    item->setChildIndicatorPolicy(data != kNoSubfolders ? QTreeWidgetItem::ShowIndicator
                                                        : QTreeWidgetItem::DontShowIndicator);
}

std::wstring CImagePickerDlg::PathOfItem(const QTreeWidgetItem* item) const
{
    std::vector<std::wstring> texts;
    for (; item; item = item->parent())
        texts.push_back(item->text(0).toStdWString());
    return ::PathOfItem(texts);
}

int CImagePickerDlg::InsertSubfolders(const std::wstring& folderPath, const std::wstring& pattern,
                                      QTreeWidgetItem* parent, const std::wstring& wanted,
                                      QTreeWidgetItem** found)
{
    std::vector<std::wstring> names;
    ReadSubfolderNames(*m_pReads, folderPath, pattern, names);
    for (const std::wstring& name : names) {
        auto* child = new QTreeWidgetItem(parent, QStringList(QString::fromStdWString(name)));
        child->setIcon(0, m_imlSystem.FolderIcon());
        SetItemData(child, kNotRead);
        if (found && !*found && name == wanted)
            *found = child;
    }
    return static_cast<int>(names.size());
}

bool CImagePickerDlg::OpenFolderItem(QTreeWidgetItem* item, const std::wstring& name, QTreeWidgetItem** found)
{
    const std::wstring path = PathOfItem(item);
    const int count = InsertSubfolders(path, L"*", item, name, found);
    // Marked before expanding, so that the expansion reads nothing a second time.
    SetItemData(item, count != 0 ? kHasSubfolders : kNoSubfolders);
    m_tree->expandItem(item);
    m_tree->setCurrentItem(item);
    return !name.empty() && count != 0;
}

void CImagePickerDlg::WalkToStartFolder()
{
    const std::wstring start = m_strFolder;
    if (start.empty())
        return;
    QTreeWidgetItem* current = m_tree->topLevelItem(0);
    for (const std::wstring& component : SplitStartFolder(start)) {
        QTreeWidgetItem* found = nullptr;
        OpenFolderItem(current, component, &found);
        if (component.empty() || !found)
            return;
        current = found;
    }
    OpenFolderItem(current, std::wstring());
}

void CImagePickerDlg::OnItemExpanding(QTreeWidgetItem* item)
{
    if (item->data(0, kDataRole).toInt() != kNotRead)
        return;
    const int count = InsertSubfolders(PathOfItem(item), L"*", item);
    SetItemData(item, count != 0 ? kHasSubfolders : kNoSubfolders);
}

void CImagePickerDlg::OnSelChanged(QTreeWidgetItem* item)
{
    if (!item)
        return;
    m_strFolder = PathOfItem(item);
    if (m_nViewMode != ViewMode::Folders && !m_bWalking)
        FillFileList(m_strFolder, m_strPattern);
}

void CImagePickerDlg::FillFileList(const std::wstring& folder, const std::wstring& pattern)
{
    WaitCursor wait;
    // Thumbnails asked for the rows that go are not wanted any more.
    CancelThumbnails();
    m_strListFolder = folder;
    m_pListModel->Fill(*m_pReads, ToMultiByte(folder + pattern), m_strDatePicture);
}

void CImagePickerDlg::SortFileList()
{
    m_pListModel->SortBy(m_pListModel->SortColumn());
}

void CImagePickerDlg::OnHeaderItemClick(int column)
{
    m_pListModel->SortBy(NextSortColumn(m_pListModel->SortColumn(), column));
    UpdateSortMarks();
}

void CImagePickerDlg::UpdateSortMarks()
{
    // Every heading is centred, as the marks' format asks.
    m_pHeader->setDefaultAlignment(Qt::AlignCenter);
    const int sortColumn = m_pListModel->SortColumn();
    for (int column = 0; column < m_pHeader->count(); ++column) {
        int image = 0;
        if (column + 1 == sortColumn)
            image = 1;
        else if (column + 1 == -sortColumn)
            image = 2;
        m_pHeader->SetItemImage(column, image);
    }
}

void CImagePickerDlg::OnListTapped()
{
    m_bFileSelected = m_list->selectionModel()->hasSelection();
    UpdateCommandStates();
}

void CImagePickerDlg::showEvent(QShowEvent* event)
{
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
        m_nSplitPos = SplitLayout(m_nSplitPos).splitPos;
        m_nGrabOffset = pen.y() - m_nSplitPos;
    }
    CHeaderDialog::mousePressEvent(event);
}

void CImagePickerDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (m_nViewMode == ViewMode::Split && m_bDragging) {
        m_nSplitPos = SplitLayout(event->position().toPoint().y() - m_nGrabOffset).splitPos;
        PlacePanes();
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
