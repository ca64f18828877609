#include "picker/FileListModel.h"

#include "picker/DateTextFormatter.h"

#include <QColor>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kColumnCount = 3;
constexpr int kIconNotLookedUp = -1;

QString ToQString(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

}  // namespace

FileListModel::FileListModel(PickerIcons& icons, QObject* parent)
    : QAbstractTableModel(parent)
    , m_icons(icons)
    , m_thumbnails(kThumbnailBytes)
{
}

void FileListModel::Fill(platform::FolderEnumerator& folders, const std::string& folderAndPattern,
                         std::wstring_view datePicture)
{
    DateTextFormatter formatter;
    beginResetModel();
    m_entries.Fill(folders, folderAndPattern, formatter, datePicture);
    // Icons are looked up when a row is first drawn: a fill costs nothing per file for them.
    m_iconOfEntry.assign(m_entries.Count(), kIconNotLookedUp);
    // Sorted once, before any view sees the rows.
    m_entries.Sort(m_nSortColumn);
    m_thumbnails.clear();
    m_noThumbnail.assign(m_entries.Count(), false);
    endResetModel();
}

bool FileListModel::WantsThumbnail(std::size_t entry) const
{
    return entry < m_noThumbnail.size() && !m_noThumbnail[entry] && !m_thumbnails.contains(entry)
        && IsPictureName(m_entries.Entry(entry).name);
}

void FileListModel::SetThumbnail(std::size_t entry, const QImage& image)
{
    if (entry >= m_noThumbnail.size())
        return;
    if (image.isNull()) {
        m_noThumbnail[entry] = true;
        return;
    }
    const qsizetype bytes = std::max<qsizetype>(1, qsizetype(image.width()) * image.height() * 4);
    m_thumbnails.insert(entry, new QPixmap(QPixmap::fromImage(image)), bytes);
    const std::vector<int>& rows = m_entries.Rows();
    const auto row = std::find(rows.begin(), rows.end(), static_cast<int>(entry));
    if (row != rows.end()) {
        const QModelIndex cell = index(static_cast<int>(row - rows.begin()), 0);
        emit dataChanged(cell, cell, {kThumbnailRole});
    }
}

void FileListModel::SortBy(int sortColumn)
{
    if (!IsSortColumn(sortColumn))
        return;
    m_nSortColumn = sortColumn;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> before = m_entries.Rows();
    m_entries.Sort(sortColumn);
    // Selected rows and the current row follow their entries to their new places.
    const QModelIndexList persistent = persistentIndexList();
    if (!persistent.isEmpty()) {
        std::vector<int> rowOfEntry(before.size());
        const std::vector<int>& after = m_entries.Rows();
        for (std::size_t row = 0; row < after.size(); ++row)
            rowOfEntry[static_cast<std::size_t>(after[row])] = static_cast<int>(row);
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (const QModelIndex& index : persistent) {
            const auto entry = static_cast<std::size_t>(before[static_cast<std::size_t>(index.row())]);
            moved.append(this->index(rowOfEntry[entry], index.column()));
        }
        changePersistentIndexList(persistent, moved);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_entries.Rows().size());
}

int FileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const std::size_t entry = EntryOfRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0: return ToQString(m_entries.Entry(entry).name);
        case 1: return ToQString(m_entries.SizeText(entry));
        default: return ToQString(m_entries.DateText(entry));
        }
    case Qt::DecorationRole:
        if (index.column() == 0 && entry < m_iconOfEntry.size()) {
            if (m_iconOfEntry[entry] == kIconNotLookedUp)
                m_iconOfEntry[entry] = m_icons.FileIconIndex(ToQString(m_entries.Entry(entry).name));
            return m_icons.Icon(m_iconOfEntry[entry]);
        }
        return {};
    case kThumbnailRole:
        if (const QPixmap* thumbnail = index.column() == 0 ? m_thumbnails.object(entry) : nullptr)
            return *thumbnail;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(index.column() == 1 ? Qt::AlignRight | Qt::AlignVCenter
                                                       : Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        return index.column() + 1 == std::abs(m_nSortColumn) ? QColor(224, 224, 255) : QColor(255, 255, 255);
    default: return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0: return QStringLiteral("Name");
    case 1: return QStringLiteral("Size");
    case 2: return QStringLiteral("Date");
    default: return {};
    }
}
