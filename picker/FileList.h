#pragma once

#include "picker/DateTextFormatter.h"
#include "handheld/FileTime.h"
#include "platform/FolderEnumeration.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One listed file, kept whole as the folder enumeration reported it.
struct FileEntry {
    std::wstring name;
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

// The file list's sort orders: 1 name (without regard to case), 2 size, 3 last write time;
// negative is descending.
bool IsSortColumn(int sortColumn);

// Whether a file named `name` is a picture the grid asks a thumbnail for: its extension is jpg,
// jpeg, png, tif, tiff or bmp, in any case.
bool IsPictureName(std::wstring_view name);

// The sort after a tap on header column `column` (from 0): that column ascending, or descending
// when it is the sort ascending.
int NextSortColumn(int sortColumn, int column);

// The files of one folder as the file list shows them: the entries in listing order, their texts
// computed once per fill, and the order of the rows (each row holds its entry's position).
class FileListing {
public:
    // Replaces everything by the entries of `folderAndPattern` that are neither folders nor hidden,
    // in enumeration order, rows in that order. Names are decoded from the locale's character set;
    // dates go through `formatter` with `datePicture`. An unreadable folder leaves the listing empty.
    void Fill(platform::FolderEnumerator& folders, const std::string& folderAndPattern,
              DateTextFormatter& formatter, std::wstring_view datePicture);
    void Clear();

    // Orders the rows by `sortColumn`; rows that compare equal keep their relative order. Returns
    // false, changing nothing, for a value that is not a sort column.
    bool Sort(int sortColumn);

    std::size_t Count() const { return m_entries.size(); }
    const FileEntry& Entry(std::size_t index) const { return m_entries[index]; }
    const std::wstring& SizeText(std::size_t index) const { return m_sizeTexts[index]; }
    const std::wstring& DateText(std::size_t index) const { return m_dateTexts[index]; }
    // Entry positions in display order, top row first.
    const std::vector<int>& Rows() const { return m_rows; }

private:
    std::vector<FileEntry> m_entries;
    std::vector<std::wstring> m_sizeTexts;
    std::vector<std::wstring> m_dateTexts;
    std::vector<std::wstring> m_nameKeys;  // names folded to lower case: the name sort's keys
    std::vector<int> m_rows;
};
