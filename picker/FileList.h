#pragma once

#include "picker/DateTextFormatter.h"
#include "handheld/FileTime.h"
#include "platform/FolderEnumeration.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One listed file as the folder enumeration reported it; its name is kept by the listing.
struct FileEntry {
    bool isFolder = false;
    bool isHidden = false;
    std::uint64_t size = 0;
    handheld::FileTime creationTime = 0;
    handheld::FileTime lastAccessTime = 0;
    handheld::FileTime lastWriteTime = 0;  // UTC
};

// The Size column's text: above 1048576 bytes whole mebibytes and "M", above 1024 whole kibibytes
// and "K", else the bytes; "1024" for 1024, "1K" for 1025, "4096M" for 4 GiB + 10 bytes.
std::wstring FormatSizeText(std::uint64_t size);

// The file list's columns, which are also its sort keys: the name (without regard to case), the
// size and the last write time.
enum FileColumn { kNameColumn, kSizeColumn, kDateColumn, kFileColumnCount };

// Whether a file named `name` is a picture the grid asks a thumbnail for: its extension is jpg,
// jpeg, png, tif, tiff or bmp, in any case.
bool IsPictureName(std::wstring_view name);

// The files of one folder as the file list shows them: the entries in listing order and the order
// of the rows (each row holds its entry's position). A folder of many files is filled and sorted
// without a heap block per file: names live in one buffer, and a row's Size and Date texts are
// made when they are asked for, which is when the row is drawn.
class FileListing {
public:
    // Replaces everything by the entries of `folderAndPattern` that are neither folders nor hidden,
    // in enumeration order, rows in that order. Names are decoded from the locale's character set;
    // dates will go through a copy of `formatter` with `datePicture`. An unreadable folder leaves
    // the listing empty.
    void Fill(platform::FolderEnumerator& folders, const std::string& folderAndPattern,
              const DateTextFormatter& formatter, std::wstring_view datePicture);
    void Clear();

    // Orders the rows by `column` (a FileColumn), descending when `descending`; rows that compare
    // equal keep their relative order. Returns false, changing nothing, for any other column.
    bool Sort(int column, bool descending);

    std::size_t Count() const { return m_entries.size(); }
    const FileEntry& Entry(std::size_t index) const { return m_entries[index]; }
    std::wstring_view Name(std::size_t index) const
    {
        const std::size_t begin = m_nameStarts[index];
        return std::wstring_view(m_names).substr(begin, m_nameStarts[index + 1] - 1 - begin);
    }
    std::wstring SizeText(std::size_t index) const { return FormatSizeText(m_entries[index].size); }
    std::wstring DateText(std::size_t index) const;
    // Entry positions in display order, top row first.
    const std::vector<int>& Rows() const { return m_rows; }

private:
    // Makes m_names of `names` (the file system's bytes), decoded, each followed by a "/".
    void DecodeNames(const std::vector<const std::string*>& names);
    // Orders the rows by the keys that `keyOf` gives for their entries, stably.
    template <class KeyOf> void SortRows(bool descending, KeyOf keyOf);

    std::vector<FileEntry> m_entries;
    std::wstring m_names;  // each name followed by a "/"
    std::vector<std::size_t> m_nameStarts;  // of each entry's name, and one past the last "/"
    std::vector<int> m_rows;
    mutable std::optional<DateTextFormatter> m_dateFormatter;
    std::wstring m_strDatePicture;
};
