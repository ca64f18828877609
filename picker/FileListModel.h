#pragma once

#include "FileList.h"
#include "FolderEnumeration.h"
#include "PickerIcons.h"

#include <QAbstractTableModel>

#include <string>
#include <string_view>
#include <vector>

// The file list's rows: "Name", "Size" and "Date" of one folder's files, in the order of the
// sort, the sorted column tinted. It owns the listing and the sort.
class FileListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit FileListModel(PickerIcons& icons, QObject* parent = nullptr);

    // Replaces the rows by the files of `folderAndPattern` (FileListing::Fill), sorted by the
    // current sort. The new rows are not selected.
    void Fill(platform::FolderEnumerator& folders, const std::string& folderAndPattern,
              std::wstring_view datePicture);
    // Sorts the rows by `sortColumn` (1 name, 2 size, 3 date; negative descending), which becomes
    // the sort of later fills; the selection stays with its rows. Other values change nothing.
    void SortBy(int sortColumn);
    int SortColumn() const { return m_nSortColumn; }

    const FileListing& Listing() const { return m_entries; }
    // The listing's entry shown in `row`.
    std::size_t EntryOfRow(int row) const
    {
        return static_cast<std::size_t>(m_entries.Rows()[static_cast<std::size_t>(row)]);
    }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    PickerIcons& m_icons;
    FileListing m_entries;
    std::vector<int> m_iconOfEntry;
    int m_nSortColumn = 1;
};
