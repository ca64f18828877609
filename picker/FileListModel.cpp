/*
 * Presents the file listing to Qt views as a table and keeps icon indexes and thumbnails beside
 * it. Fill replaces all of this within one model reset, while sort only permutes rows, so what is
 * stored by entry survives a sort. Requests for data turn the row into its entry first and look
 * everything up by that. Thumbnails are supplied from outside: WantsThumbnail tells whether one is
 * needed, PathOfEntry where the picture is, and SetThumbnail stores the result and announces the
 * changed cell.
 */
#include "picker/FileListModel.h"

#include "picker/DateTextFormatter.h"
#include "handheld/TextEncoding.h"

#include <QColor>

#include <algorithm>

namespace {

constexpr int kIconNotLookedUp = -1;
const QColor kSortedColumnTint(224, 224, 255);
const QColor kOtherColumnTint(255, 255, 255);

QString ToQString(std::wstring_view text)
{
    // The length is passed because a name is a slice of a shared buffer, with no terminator after
    // it.
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

FileListModel::FileListModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_thumbnails(kThumbnailBytes)
{
}

void FileListModel::Fill(platform::FolderEnumerator& folders, const std::string& folder, const std::string& pattern,
                         std::wstring_view datePicture)
{
    const DateTextFormatter formatter;
    // Everything up to endResetModel belongs to one reset, so views drop their old indexes before
    // the entries behind them change.
    beginResetModel();
    m_strFolder = folder;
    m_entries.Fill(folders, folder + pattern, formatter, datePicture);
    // Icons are looked up when a row is first drawn: a fill costs nothing per file for them.
    m_iconOfEntry.assign(m_entries.Count(), kIconNotLookedUp);
    // Sorted once, before any view sees the rows.
    m_entries.Sort(m_nSortSection, m_sortOrder == Qt::DescendingOrder);
    // Entry numbers now stand for other files; thumbnails and misses kept from the previous folder
    // would be attached to the wrong names.
    m_thumbnails.clear();
    m_noThumbnail.assign(m_entries.Count(), false);
    endResetModel();
}

QString FileListModel::NameOf(std::size_t entry) const
{
    return ToQString(m_entries.Name(entry));
}

QByteArray FileListModel::PathOfEntry(std::size_t entry) const
{
    // The folder's bytes are used as they were given; only the name, which is held decoded, is
    // converted back.
    return QByteArray::fromStdString(m_strFolder + ToMultiByte(std::wstring(m_entries.Name(entry))));
}

bool FileListModel::WantsThumbnail(std::size_t entry) const
{
    // The range check must come first, as it guards the vector access. Asking with contains,
    // unlike object, does not make a thumbnail recent.
    return entry < m_noThumbnail.size() && !m_noThumbnail[entry] && !m_thumbnails.contains(entry)
        && IsPictureName(m_entries.Name(entry));
}

void FileListModel::SetThumbnail(std::size_t entry, const QImage& image)
{
    if (entry >= m_noThumbnail.size())
        return;
    if (image.isNull()) {
        // Remembered until the next Fill, so WantsThumbnail does not ask for this file again.
        m_noThumbnail[entry] = true;
        return;
    }
    // The cost is four bytes a pixel, widened before multiplying to avoid int overflow. A 200 by
    // 150 image costs 120000, so 419 of them fit into kThumbnailBytes.
    const qsizetype bytes = std::max<qsizetype>(1, qsizetype(image.width()) * image.height() * 4);
    // The cache owns the pixmap from here on and deletes it when it is evicted.
    m_thumbnails.insert(entry, new QPixmap(QPixmap::fromImage(image)), bytes);
    const std::vector<int>& rows = m_entries.Rows();
    // m_rows leads from row to entry only, so the way back is a search.
    const auto row = std::find(rows.begin(), rows.end(), static_cast<int>(entry));
    if (row != rows.end()) {
        const QModelIndex cell = index(static_cast<int>(row - rows.begin()), 0);
        emit dataChanged(cell, cell, {kThumbnailRole});
    }
}

void FileListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= kFileColumnCount)
        return;
    // Stored before the layout signals, so that views repainting after them get the new column's
    // tint.
    m_nSortSection = column;
    m_sortOrder = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Sort overwrites the order, yet the persistent indexes still hold old rows; this copy tells
    // which entry each of them meant.
    const std::vector<int> before = m_entries.Rows();
    m_entries.Sort(column, order == Qt::DescendingOrder);
    // Selected rows and the current row follow their entries to their new places.
    const QModelIndexList persistent = persistentIndexList();
    if (!persistent.isEmpty()) {
        // The inverse of the new order: if rows 0, 1, 2 now show entries 2, 0, 1, this holds 1, 2,
        // 0, and an index on entry 2 moves to row 0.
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
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_entries.Rows().size());
}

int FileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kFileColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    // EntryOfRow does not check its row, so a row past the end must be stopped here.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const std::size_t entry = EntryOfRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case kNameColumn: return NameOf(entry);
        case kSizeColumn: return ToQString(m_entries.SizeText(entry));
        default: return ToQString(m_entries.DateText(entry));
        }
    case Qt::DecorationRole:
        if (index.column() == kNameColumn && entry < m_iconOfEntry.size()) {
            if (m_iconOfEntry[entry] == kIconNotLookedUp)
                m_iconOfEntry[entry] = m_icons.FileIconIndex(NameOf(entry));
            return m_icons.Icon(m_iconOfEntry[entry]);
        }
        return {};
    case kThumbnailRole:
        if (const QPixmap* thumbnail = index.column() == kNameColumn ? m_thumbnails.object(entry) : nullptr)
            return *thumbnail;
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(index.column() == kSizeColumn ? Qt::AlignRight | Qt::AlignVCenter
                                                                 : Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        return index.column() == m_nSortSection ? kSortedColumnTint : kOtherColumnTint;
    default: return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case kNameColumn: return QStringLiteral("Name");
    case kSizeColumn: return QStringLiteral("Size");
    case kDateColumn: return QStringLiteral("Date");
    default: return {};
    }
}
