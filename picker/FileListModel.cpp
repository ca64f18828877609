#include "FileListModel.h"

#include <QColor>

#include <cstdlib>

namespace {

constexpr int kColumnCount = 3;

QString ToQString(const std::wstring& text)
{
    return QString::fromStdWString(text);
}

}  // namespace

FileListModel::FileListModel(const FileListing& listing, PickerIcons& icons, QObject* parent)
    : QAbstractTableModel(parent), m_listing(listing), m_icons(icons)
{
}

void FileListModel::BeginRefill()
{
    beginResetModel();
}

void FileListModel::EndRefill()
{
    m_iconOfEntry.resize(m_listing.Count());
    for (std::size_t i = 0; i < m_listing.Count(); ++i)
        m_iconOfEntry[i] = m_icons.FileIconIndex(ToQString(m_listing.Entry(i).name));
    endResetModel();
}

void FileListModel::Sort(FileListing& listing, int sortColumn)
{
    m_nSortColumn = sortColumn;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> before = listing.Rows();
    listing.Sort(sortColumn);
    // Selected rows and the current row follow their entries to their new places.
    const QModelIndexList persistent = persistentIndexList();
    if (!persistent.isEmpty()) {
        std::vector<int> rowOfEntry(before.size());
        const std::vector<int>& after = listing.Rows();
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
    return parent.isValid() ? 0 : static_cast<int>(m_listing.Rows().size());
}

int FileListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto entry = static_cast<std::size_t>(m_listing.Rows()[static_cast<std::size_t>(index.row())]);
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0: return ToQString(m_listing.Entry(entry).name);
        case 1: return ToQString(m_listing.SizeText(entry));
        default: return ToQString(m_listing.DateText(entry));
        }
    case Qt::DecorationRole:
        if (index.column() == 0 && entry < m_iconOfEntry.size())
            return m_icons.Icon(m_iconOfEntry[entry]);
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(index.column() == 1 ? Qt::AlignRight | Qt::AlignVCenter
                                                       : Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        return index.column() + 1 == std::abs(m_nSortColumn) ? QColor(224, 224, 255) : QColor(255, 255, 255);
    default:
        return {};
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
