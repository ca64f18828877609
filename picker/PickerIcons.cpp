#include "PickerIcons.h"

#include <QFileIconProvider>
#include <QMimeType>

namespace {

QIcon ThemeIcon(const QString& name, const QString& fallbackName, QAbstractFileIconProvider::IconType kind)
{
    QIcon icon = QIcon::fromTheme(name);
    if (icon.isNull() && !fallbackName.isEmpty())
        icon = QIcon::fromTheme(fallbackName);
    if (icon.isNull())
        icon = QFileIconProvider().icon(kind);
    return icon;
}

}  // namespace

const QIcon& PickerIcons::RootIcon()
{
    if (m_rootIcon.isNull())
        m_rootIcon = ThemeIcon(QStringLiteral("drive-harddisk"), QString(), QAbstractFileIconProvider::Drive);
    return m_rootIcon;
}

const QIcon& PickerIcons::FolderIcon()
{
    if (m_folderIcon.isNull())
        m_folderIcon = ThemeIcon(QStringLiteral("folder"), QString(), QAbstractFileIconProvider::Folder);
    return m_folderIcon;
}

int PickerIcons::FileIconIndex(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    const auto known = m_indexOfExtension.constFind(extension);
    if (known != m_indexOfExtension.constEnd())
        return *known;
    // A made-up name with this extension: the type comes from the name alone.
    const QMimeType type =
        m_mimeTypes.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    const int index = static_cast<int>(m_fileIcons.size());
    m_fileIcons.append(ThemeIcon(type.iconName(), type.genericIconName(), QAbstractFileIconProvider::File));
    m_indexOfExtension.insert(extension, index);
    return index;
}
