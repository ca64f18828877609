#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QMimeDatabase>
#include <QString>

#include <functional>

// The small icons of the tree and the list, from the desktop's icon theme. A file gets the icon of
// its kind (its MIME type's icon, found from the name alone, never by reading the file), so a
// folder holds no more icons than there are kinds, however many extensions its names carry.
class PickerIcons {
public:
    // A theme icon by name, null when the theme has none.
    using ThemeLookup = std::function<QIcon(const QString& iconName)>;
    // `lookup` finds theme icons (QIcon::fromTheme when empty).
    explicit PickerIcons(ThemeLookup lookup = {});
    // The theme's icons that every folder tree and file list of the process share, so that a
    // picker that opens again finds them made.
    static PickerIcons& Shared();

    const QIcon& RootIcon();
    const QIcon& FolderIcon();
    // Index of the icon for a file named `name`, for Icon(); equal for names of the same kind.
    int FileIconIndex(const QString& name);
    const QIcon& Icon(int index) const { return m_fileIcons[index]; }
    // Distinct file icons made so far, and extensions remembered (only those of the MIME database).
    qsizetype FileIconCount() const { return m_fileIcons.size(); }
    qsizetype CachedExtensionCount() const { return m_indexOfExtension.size(); }

private:
    int IndexOfKind(const QString& iconName, const QString& genericIconName);
    // Whether some type of the MIME database claims "*.extension".
    bool IsDatabaseExtension(const QString& extension);

    ThemeLookup m_lookup;
    QIcon m_rootIcon;
    QIcon m_folderIcon;
    QList<QIcon> m_fileIcons;  // one per icon the theme has: bounded by the MIME database's kinds
    QHash<QString, int> m_indexOfIconName;
    int m_nFallbackIcon = -1;  // for kinds the theme has no icon for
    int m_nUnknownIcon = -1;  // for extensions of no known type
    int m_nUnknownLookups = 0;  // extensions the database was asked about and did not know
    QHash<QString, int> m_indexOfExtension;  // bounded by the database's extensions
    QMimeDatabase m_mimeTypes;
};
