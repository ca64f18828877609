#pragma once

#include "picker/PickerIcons.h"
#include "platform/FolderEnumeration.h"

#include <QTreeWidget>

#include <string>

// The picker's folder tree: the root "/" and, read one folder at a time on its first expansion,
// the sub-folders that are not hidden. Each item knows whether its folder was read and whether it
// had sub-folders; an unread folder offers an expand button without being read. A finger flicks it;
// a tap selects a folder.
class CFolderTree : public QTreeWidget {
    Q_OBJECT

public:
    // Reads folders through `folders` (not owned) when they are expanded.
    explicit CFolderTree(platform::FolderEnumerator& folders, QWidget* parent = nullptr);

    // Inserts the root item, unread and collapsed.
    void InsertRoot();
    // Walks down from the root to `startFolder` (a folder path, "/" optional at either end),
    // reading through `reads` each folder on the way once, expanding and selecting it; stops at the
    // deepest folder that exists, compared with case. An empty start folder walks nowhere.
    void WalkTo(const std::wstring& startFolder, platform::FolderEnumerator& reads);
    // The folder path of an item; "" for none.
    std::wstring PathOfItem(const QTreeWidgetItem* item) const;

protected:
    // A finger that moves scrolls the tree: it never drags the selection over other folders.
    void mouseMoveEvent(QMouseEvent* event) override;

signals:
    // The selected folder changed to `folder` (a path beginning and ending with "/").
    void FolderSelected(const std::wstring& folder);

private:
    // Inserts the sub-folders of `item`'s folder read through `reads`; returns the child named
    // `wanted`, if any, through `found`.
    int InsertSubfolders(QTreeWidgetItem* item, platform::FolderEnumerator& reads, const std::wstring& wanted = {},
                         QTreeWidgetItem** found = nullptr);
    // Reads, expands and selects `item`; true when `name` is not empty and the folder had sub-folders.
    bool OpenFolderItem(QTreeWidgetItem* item, platform::FolderEnumerator& reads, const std::wstring& name,
                        QTreeWidgetItem** found = nullptr);
    void OnItemExpanding(QTreeWidgetItem* item);
    void SetReadState(QTreeWidgetItem* item, int state);

    platform::FolderEnumerator& m_folders;
    PickerIcons& m_icons = PickerIcons::Shared();
};
