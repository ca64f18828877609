#pragma once

#include "FileList.h"
#include "PickerIcons.h"

#include <QAbstractTableModel>

#include <vector>

// The file list's rows over a FileListing: "Name", "Size" and "Date", the sorted column tinted.
class FileListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    FileListModel(const FileListing& listing, PickerIcons& icons, QObject* parent = nullptr);

    // Call around every change of the listing's entries; the end looks up the new rows' icons.
    void BeginRefill();
    void EndRefill();
    // Reorders the listing's rows by `sortColumn` (also the tinted column) keeping the selection
    // with its rows.
    void Sort(FileListing& listing, int sortColumn);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const FileListing& m_listing;
    PickerIcons& m_icons;
    std::vector<int> m_iconOfEntry;
    int m_nSortColumn = 1;
};
