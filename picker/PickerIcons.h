#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMimeDatabase>
#include <QString>

// The small icons of the tree and the list, from the desktop's icon theme: one lookup for the
// root, one for folders and one per file-name extension, never by reading a file.
class PickerIcons {
public:
    const QIcon& RootIcon();
    const QIcon& FolderIcon();
    // Index of the icon for a file named `name`, for Icon().
    int FileIconIndex(const QString& name);
    const QIcon& Icon(int index) const { return m_fileIcons[index]; }

private:
    QIcon m_rootIcon;
    QIcon m_folderIcon;
    QList<QIcon> m_fileIcons;
    QHash<QString, int> m_indexOfExtension;
    QMimeDatabase m_mimeTypes;
};
