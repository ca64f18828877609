#pragma once

#include "picker/FileList.h"
#include "picker/PickerIcons.h"
#include "platform/FolderEnumeration.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QPixmap>

#include <string>
#include <string_view>
#include <vector>

// The file list's rows: "Name", "Size" and "Date" of one folder's files, in the order of the
// sort, the sorted column tinted. It owns the listing and the sort, the icons of the rows, and the
// thumbnails that the grid shows of the listed pictures.
class FileListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // Column 0's thumbnail (QPixmap) when one is held, else no value.
    static constexpr int kThumbnailRole = Qt::UserRole + 1;
    // Thumbnails are held up to this many bytes of pixels; the least recently shown go first.
    static constexpr qsizetype kThumbnailBytes = 48 * 1024 * 1024;

    explicit FileListModel(QObject* parent = nullptr);

    // Replaces the rows by the files of `folder` (the file system's bytes, ending in "/") that match
    // `pattern` (FileListing::Fill), sorted by the current sort. The new rows are not selected.
    void Fill(platform::FolderEnumerator& folders, const std::string& folder, const std::string& pattern,
              std::wstring_view datePicture);
    // Sorts the rows by `column` in `order`, which becomes the sort of later fills; the selection
    // stays with its rows. A column that is not a FileColumn changes nothing.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int SortColumn() const { return m_nSortSection; }
    Qt::SortOrder SortOrder() const { return m_sortOrder; }

    // A picture (IsPictureName) whose thumbnail is neither held nor known to be missing.
    bool WantsThumbnail(std::size_t entry) const;
    // The thumbnail of `entry`, or a null image when the file gives none (it keeps its icon).
    void SetThumbnail(std::size_t entry, const QImage& image);

    const FileListing& Listing() const { return m_entries; }
    // The listing's entry shown in `row`.
    std::size_t EntryOfRow(int row) const
    {
        return static_cast<std::size_t>(m_entries.Rows()[static_cast<std::size_t>(row)]);
    }
    // The full path of `entry` as the file system's bytes.
    QByteArray PathOfEntry(std::size_t entry) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString NameOf(std::size_t entry) const;

    PickerIcons& m_icons = PickerIcons::Shared();  // a row's icon is looked up when it is first asked for
    FileListing m_entries;
    std::string m_strFolder;  // the listed folder's bytes
    mutable std::vector<int> m_iconOfEntry;
    int m_nSortSection = kNameColumn;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    mutable QCache<std::size_t, QPixmap> m_thumbnails;  // by entry; reading one makes it recent
    std::vector<bool> m_noThumbnail;  // by entry: the file gave none
};
