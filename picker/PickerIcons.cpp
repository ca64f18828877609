#include "picker/PickerIcons.h"

#include <QFileIconProvider>
#include <QMimeType>
#include <QSet>

#include <utility>

namespace {

// The database answers for one extension in tens of microseconds and lists all of its extensions in
// about a tenth of a second: a folder of a few kinds asks it, one of many unknown extensions has
// the list read after this many.
constexpr int kUnknownLookupsBeforeList = 64;

// The extensions (lower case) that some type of the MIME database claims as "*.ext".
const QSet<QString>& KnownExtensions(const QMimeDatabase& types)
{
    static const QSet<QString> known = [&types] {
        QSet<QString> extensions;
        for (const QMimeType& type : types.allMimeTypes()) {
            for (const QString& suffix : type.suffixes()) {
                if (!suffix.contains(u'.'))
                    extensions.insert(suffix.toLower());
            }
        }
        return extensions;
    }();
    return known;
}

}  // namespace

PickerIcons::PickerIcons(ThemeLookup lookup)
    : m_lookup(lookup ? std::move(lookup)
                      : ThemeLookup([](const QString& name) { return QIcon::fromTheme(name); }))
{
}

PickerIcons& PickerIcons::Shared()
{
    static PickerIcons shared;
    return shared;
}

const QIcon& PickerIcons::RootIcon()
{
    if (m_rootIcon.isNull())
        m_rootIcon = m_lookup(QStringLiteral("drive-harddisk"));
    if (m_rootIcon.isNull())
        m_rootIcon = QFileIconProvider().icon(QAbstractFileIconProvider::Drive);
    return m_rootIcon;
}

const QIcon& PickerIcons::FolderIcon()
{
    if (m_folderIcon.isNull())
        m_folderIcon = m_lookup(QStringLiteral("folder"));
    if (m_folderIcon.isNull())
        m_folderIcon = QFileIconProvider().icon(QAbstractFileIconProvider::Folder);
    return m_folderIcon;
}

int PickerIcons::FileIconIndex(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    const auto known = m_indexOfExtension.constFind(extension);
    if (known != m_indexOfExtension.constEnd())
        return *known;
    // Only extensions of the database are remembered: however many names a folder holds, the
    // memory of extensions stays within the database's size.
    if (!IsDatabaseExtension(extension)) {
        if (m_nUnknownIcon < 0) {
            const QMimeType unknown = m_mimeTypes.mimeTypeForName(QStringLiteral("application/octet-stream"));
            m_nUnknownIcon = IndexOfKind(unknown.iconName(), unknown.genericIconName());
        }
        return m_nUnknownIcon;
    }
    // A made-up name with this extension: the kind comes from the name alone.
    const QMimeType type
        = m_mimeTypes.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    const int index = IndexOfKind(type.iconName(), type.genericIconName());
    m_indexOfExtension.insert(extension, index);
    return index;
}

bool PickerIcons::IsDatabaseExtension(const QString& extension)
{
    if (extension.isEmpty())
        return false;
    if (m_nUnknownLookups >= kUnknownLookupsBeforeList)
        return KnownExtensions(m_mimeTypes).contains(extension);
    // The suffix of a made-up name is the extension only where a type claims "*.ext" (not "*~").
    if (m_mimeTypes.suffixForFileName(QStringLiteral("x.") + extension).compare(extension, Qt::CaseInsensitive) == 0)
        return true;
    ++m_nUnknownLookups;
    return false;
}

int PickerIcons::IndexOfKind(const QString& iconName, const QString& genericIconName)
{
    const auto known = m_indexOfIconName.constFind(iconName);
    if (known != m_indexOfIconName.constEnd())
        return *known;
    int index = -1;
    const QIcon icon = m_lookup(iconName);
    if (!icon.isNull()) {
        index = static_cast<int>(m_fileIcons.size());
        m_fileIcons.append(icon);
    } else if (!genericIconName.isEmpty() && genericIconName != iconName) {
        // Kinds without an icon of their own share their generic one.
        index = IndexOfKind(genericIconName, QString());
    } else {
        if (m_nFallbackIcon < 0) {
            m_nFallbackIcon = static_cast<int>(m_fileIcons.size());
            m_fileIcons.append(QFileIconProvider().icon(QAbstractFileIconProvider::File));
        }
        index = m_nFallbackIcon;
    }
    m_indexOfIconName.insert(iconName, index);
    return index;
}
