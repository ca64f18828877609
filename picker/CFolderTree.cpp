/*
 * Fills a folder tree lazily: an item's sub-folders are read when it is first expanded, or when
 * the walk to a start folder passes through it. The read state stored on each item joins the two
 * paths: expanding emits itemExpanded in both cases, and OnItemExpanding reads only items still
 * marked unread. InsertRoot has to run before WalkTo, which starts at the first top-level item.
 * Whenever another item becomes current, by a tap or by the walk, FolderSelected carries its path
 * out.
 */
#include "picker/CFolderTree.h"

#include "picker/FolderPaths.h"
#include "picker/TouchScrolling.h"

#include <QMouseEvent>

namespace {

constexpr int kReadStateRole = Qt::UserRole;
// An item's read state: not read yet, read with sub-folders, read without.
constexpr int kNotRead = -1;
constexpr int kHasSubfolders = 1;
constexpr int kNoSubfolders = 0;

const std::wstring kAllNames = L"*";

}  // namespace

CFolderTree::CFolderTree(platform::FolderEnumerator& folders, QWidget* parent)
    : QTreeWidget(parent)
    , m_folders(folders)
{
    setColumnCount(1);
    setHeaderHidden(true);
    setRootIsDecorated(true);
    FlickWithFinger(this);
    connect(this, &QTreeWidget::itemExpanded, this, &CFolderTree::OnItemExpanding);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        if (current)
            emit FolderSelected(PathOfItem(current));
    });
}

void CFolderTree::InsertRoot()
{
    auto* root = new QTreeWidgetItem(this, QStringList(QStringLiteral("/")));
    root->setIcon(0, m_icons.RootIcon());
    SetReadState(root, kNotRead);
}

void CFolderTree::SetReadState(QTreeWidgetItem* item, int state)
{
    item->setData(0, kReadStateRole, state);
    // An unread folder offers an expand button; a read one only when it has sub-folders.
    item->setChildIndicatorPolicy(state != kNoSubfolders ? QTreeWidgetItem::ShowIndicator
                                                         : QTreeWidgetItem::DontShowIndicator);
}

std::wstring CFolderTree::PathOfItem(const QTreeWidgetItem* item) const
{
    // Collected from the item upwards: for the folder b inside a, the texts are "b", "a", "/".
    std::vector<std::wstring> texts;
    for (; item; item = item->parent())
        texts.push_back(item->text(0).toStdWString());
    return ::PathOfItem(texts);
}

int CFolderTree::InsertSubfolders(QTreeWidgetItem* item, platform::FolderEnumerator& reads,
                                  const std::wstring& wanted, QTreeWidgetItem** found)
{
    std::vector<std::wstring> names;
    ReadSubfolderNames(reads, PathOfItem(item), kAllNames, names);
    for (const std::wstring& name : names) {
        auto* child = new QTreeWidgetItem(item, QStringList(QString::fromStdWString(name)));
        child->setIcon(0, m_icons.FolderIcon());
        SetReadState(child, kNotRead);
        if (found && !*found && name == wanted)
            *found = child;
    }
    return static_cast<int>(names.size());
}

bool CFolderTree::OpenFolderItem(QTreeWidgetItem* item, platform::FolderEnumerator& reads, const std::wstring& name,
                                 QTreeWidgetItem** found)
{
    const int count = InsertSubfolders(item, reads, name, found);
    // Marked before expanding, so that the expansion reads nothing a second time.
    SetReadState(item, count != 0 ? kHasSubfolders : kNoSubfolders);
    expandItem(item);
    // Changes the current item, so the walk emits FolderSelected for the folders it passes, the
    // deepest one last.
    setCurrentItem(item);
    return !name.empty() && count != 0;
}

void CFolderTree::WalkTo(const std::wstring& startFolder, platform::FolderEnumerator& reads)
{
    if (startFolder.empty())
        return;
    QTreeWidgetItem* current = topLevelItem(0);
    for (const std::wstring& component : SplitStartFolder(startFolder)) {
        QTreeWidgetItem* found = nullptr;
        OpenFolderItem(current, reads, component, &found);
        // The folder is already open and selected at this point, so stopping here leaves the
        // deepest existing folder current.
        if (component.empty() || !found)
            return;
        current = found;
    }
    // The loop opens the parent of each component. For a start folder of a and b it has opened the
    // root and a; b itself is opened here, with no further name to look for.
    OpenFolderItem(current, reads, std::wstring());
}

void CFolderTree::OnItemExpanding(QTreeWidgetItem* item)
{
    // The expansion made by OpenFolderItem arrives here too, and ends here because the item is
    // already marked.
    if (item->data(0, kReadStateRole).toInt() != kNotRead)
        return;
    const int count = InsertSubfolders(item, m_folders);
    SetReadState(item, count != 0 ? kHasSubfolders : kNoSubfolders);
}

void CFolderTree::mouseMoveEvent(QMouseEvent* event)
{
    if (IsFromFinger(event)) {
        event->accept();
        return;
    }
    QTreeWidget::mouseMoveEvent(event);
}
