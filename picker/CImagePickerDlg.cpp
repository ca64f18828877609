#include "CImagePickerDlg.h"

#include "Assets.h"
#include "CDragSelectListCtrl.h"
#include "CSortHeaderView.h"
#include "DialogTemplates.h"
#include "DialogWidgets.h"
#include "FileListModel.h"
#include "FolderPaths.h"
#include "LocaleTexts.h"
#include "TextEncoding.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>

namespace {

// The bar's two lines are 6 pixels apart and the list starts below the second.
constexpr int kListBelowSplit = 7;
constexpr int kDataRole = Qt::UserRole;
// Tree item data: not read yet, read with sub-folders, read without.
constexpr int kNotRead = -1;
constexpr int kHasSubfolders = 1;
constexpr int kNoSubfolders = 0;
// The short-date picture is read into a buffer of 64 characters.
constexpr std::size_t kMaxDatePicture = 63;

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
    , m_strDatePicture(platform::ShortDatePicture().substr(0, kMaxDatePicture))
    , m_ownFolders(folders ? nullptr : std::make_unique<platform::RealFolderEnumerator>())
    , m_folders(folders ? *folders : *m_ownFolders)
    , m_pReads(&m_folders)
{
    m_strTitle = QStringLiteral("select picture");

    m_list = new CDragSelectListCtrl(this);
    m_pHeader = new CSortHeaderView(m_list);
    m_list->setHeader(m_pHeader);
    m_pListModel = new FileListModel(m_entries, m_imlSystem, this);
    m_list->setModel(m_pListModel);
    // The view turns header taps off when it takes a header; the taps sort here.
    m_pHeader->setSectionsClickable(true);
    m_list->setIconSize(QSize(16 * kDisplayScale, 16 * kDisplayScale));
    connect(m_list, &CDragSelectListCtrl::Tapped, this, &CImagePickerDlg::OnListTapped);
    connect(m_pHeader, &QHeaderView::sectionClicked, this, &CImagePickerDlg::OnHeaderItemClick);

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
    // The list and its model read m_entries and m_imlSystem, which go before the base's children.
    delete m_list;
    delete m_pListModel;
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

    const QIcon ascending(QString::fromLatin1(res::kSortAscendingIconPath));
    const QIcon descending(QString::fromLatin1(res::kSortDescendingIconPath));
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
    struct Command {
        int id;
        const char* icon;
        const char* text;
        bool view;
    };
    const Command commands[] = {
        {ID_PICK_OK, res::kPickOkIconPath, "OK", false},
        {ID_PICK_CANCEL, res::kPickCancelIconPath, "Cancel", false},
        {0, nullptr, nullptr, false},  // separator
        {ID_VIEW_SPLIT, res::kViewSplitIconPath, "Folders and files", true},
        {ID_VIEW_FOLDERS, res::kViewFoldersIconPath, "Folders", true},
        {ID_VIEW_LIST, res::kViewListIconPath, "Files", true},
    };
    for (const Command& command : commands) {
        if (command.id == 0) {
            m_pCommandBar->addSeparator();
            continue;
        }
        QAction* action = m_pCommandBar->addAction(QIcon(QString::fromLatin1(command.icon)),
                                                   QString::fromLatin1(command.text));
        action->setData(command.id);
        action->setCheckable(command.view);
        const int id = command.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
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

QAction* CImagePickerDlg::CommandAction(int id) const
{
    if (!m_pCommandBar)
        return nullptr;
    for (QAction* action : m_pCommandBar->actions()) {
        if (action->data().toInt() == id && !action->isSeparator())
            return action;
    }
    return nullptr;
}

int CImagePickerDlg::SplitPos() const
{
    return ClampSplitPos(m_nSplitPos);
}

int CImagePickerDlg::ClampSplitPos(int pos) const
{
    // Both panes keep a height of zero or more: the bar stays between the strip and the bottom.
    const int lowest = ClientRect().height() - kListBelowSplit;
    return std::max(m_nHeaderHeight + 1, std::min(pos, lowest));
}

void CImagePickerDlg::OnSize()
{
    LayOutCommandBar();
    // A dialog too small for the splitter squeezes the panes but keeps m_nSplitPos for later.
    const int split = SplitPos();
    const QRect client = ClientRect();
    m_rcTree = QRect(client.left(), m_nHeaderHeight + 1, client.width(), split - (m_nHeaderHeight + 1));
    m_rcList = QRect(client.left(), split + kListBelowSplit, client.width(),
                     std::max(0, client.height() - (split + kListBelowSplit)));
    PlacePanes();
    update();
}

void CImagePickerDlg::PlacePanes()
{
    // Folders-only and list-only views give their pane the tree's top down to the list's bottom.
    const QRect full(m_rcTree.left(), m_rcTree.top(), m_rcList.width(),
                     m_rcList.bottom() + 1 - m_rcTree.top());
    switch (m_nViewMode) {
    case 0:
        m_tree->setGeometry(m_rcTree);
        m_list->setGeometry(m_rcList);
        m_tree->show();
        m_list->show();
        break;
    case 1:
        m_tree->setGeometry(full);
        m_tree->show();
        m_list->hide();
        break;
    default:
        m_list->setGeometry(full);
        m_tree->hide();
        m_list->show();
        break;
    }
}

void CImagePickerDlg::PaintExtras(QPainter& painter)
{
    if (m_nViewMode != 0)
        return;
    const int right = ClientRect().right();
    const int split = SplitPos();
    painter.drawLine(0, split, right, split);
    painter.drawLine(0, split + 6, right, split + 6);
}

void CImagePickerDlg::UpdateCommandStates()
{
    if (QAction* split = CommandAction(ID_VIEW_SPLIT))
        split->setChecked(m_nViewMode == 0);
    if (QAction* folders = CommandAction(ID_VIEW_FOLDERS))
        folders->setChecked(m_nViewMode == 1);
    if (QAction* list = CommandAction(ID_VIEW_LIST))
        list->setChecked(m_nViewMode == 2);
    if (QAction* ok = CommandAction(ID_PICK_OK))
        ok->setEnabled(m_bFileSelected);
}

void CImagePickerDlg::OnCommand(int id)
{
    switch (id) {
    case ID_PICK_OK: OnPickOk(); break;
    case ID_PICK_CANCEL: reject(); break;
    case ID_VIEW_SPLIT: OnViewSplit(); break;
    case ID_VIEW_FOLDERS: OnViewFolders(); break;
    case ID_VIEW_LIST: OnViewList(); break;
    default: break;
    }
}

void CImagePickerDlg::OnPickOk()
{
    m_arrFileNames.clear();
    QModelIndexList selected = m_list->selectionModel()->selectedRows(0);
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& index : selected) {
        const auto entry = static_cast<std::size_t>(m_entries.Rows()[static_cast<std::size_t>(index.row())]);
        m_arrFileNames.push_back(m_entries.Entry(entry).name);
    }
    accept();
}

void CImagePickerDlg::OnViewSplit()
{
    SetViewMode(0);
}

void CImagePickerDlg::OnViewFolders()
{
    SetViewMode(1);
}

void CImagePickerDlg::OnViewList()
{
    SetViewMode(2);
}

void CImagePickerDlg::SetViewMode(int mode)
{
    // The folders-only view leaves the list as it was; showing the list again brings it up to date.
    const bool refill = m_nViewMode == 1 && mode != 1;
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
    if (m_nViewMode != 1 && !m_bWalking)
        FillFileList(m_strFolder, m_strPattern);
}

void CImagePickerDlg::FillFileList(const std::wstring& folder, const std::wstring& pattern)
{
    WaitCursor wait;
    DateTextFormatter formatter;
    m_pListModel->BeginRefill();
    m_entries.Fill(*m_pReads, ToMultiByte(folder + pattern), formatter, m_strDatePicture);
    m_pListModel->EndRefill();
    SortFileList();
}

void CImagePickerDlg::SortFileList()
{
    if (IsSortColumn(m_nSortColumn))
        m_pListModel->Sort(m_entries, m_nSortColumn);
}

void CImagePickerDlg::OnHeaderItemClick(int column)
{
    m_nSortColumn = m_nSortColumn == column + 1 ? -(column + 1) : column + 1;
    UpdateSortMarks();
    SortFileList();
}

void CImagePickerDlg::UpdateSortMarks()
{
    // Every heading is centred, as the marks' format asks.
    m_pHeader->setDefaultAlignment(Qt::AlignCenter);
    for (int column = 0; column < m_pHeader->count(); ++column) {
        int image = 0;
        if (column + 1 == m_nSortColumn)
            image = 1;
        else if (column + 1 == -m_nSortColumn)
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
    if (m_nViewMode == 0 && event->button() == Qt::LeftButton && ClientRect().contains(pen)) {
        m_bDragging = true;
        m_nSplitPos = SplitPos();
        m_nGrabOffset = pen.y() - m_nSplitPos;
    }
    CHeaderDialog::mousePressEvent(event);
}

void CImagePickerDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (m_nViewMode == 0 && m_bDragging) {
        m_nSplitPos = ClampSplitPos(event->position().toPoint().y() - m_nGrabOffset);
        m_rcTree.setBottom(m_nSplitPos - 1);
        m_tree->setGeometry(m_rcTree);
        m_rcList.setTop(m_nSplitPos + kListBelowSplit);
        m_list->setGeometry(m_rcList);
        repaint();
    }
    CHeaderDialog::mouseMoveEvent(event);
}

void CImagePickerDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_nViewMode == 0 && event->button() == Qt::LeftButton) {
        m_bDragging = false;
        repaint();
    }
    CHeaderDialog::mouseReleaseEvent(event);
}
