#include "picker/FileList.h"

#include "handheld/TextEncoding.h"

#include <algorithm>
#include <cwctype>

namespace {

constexpr std::uint64_t kKibibyte = 1024;
constexpr std::uint64_t kMebibyte = 1024 * 1024;

wchar_t FoldCase(wchar_t c)
{
    // ASCII needs no trip through the locale's tables.
    if (c < 0x80)
        return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

std::wstring FoldedName(std::wstring_view name)
{
    std::wstring folded(name);
    for (wchar_t& c : folded)
        c = FoldCase(c);
    return folded;
}

}  // namespace

std::wstring FormatSizeText(std::uint64_t size)
{
    if (size > kMebibyte)
        return std::to_wstring(size / kMebibyte) + L"M";
    if (size > kKibibyte)
        return std::to_wstring(size / kKibibyte) + L"K";
    return std::to_wstring(size);
}

bool IsSortColumn(int sortColumn)
{
    return sortColumn != 0 && sortColumn >= -3 && sortColumn <= 3;
}

bool IsPictureName(std::wstring_view name)
{
    const std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring_view::npos || name.size() - dot - 1 > 4)
        return false;
    std::wstring extension(name.substr(dot + 1));
    for (wchar_t& c : extension)
        c = FoldCase(c);
    for (const wchar_t* picture : {L"jpg", L"jpeg", L"png", L"tif", L"tiff", L"bmp"}) {
        if (extension == picture)
            return true;
    }
    return false;
}

int NextSortColumn(int sortColumn, int column)
{
    return sortColumn == column + 1 ? -(column + 1) : column + 1;
}

void FileListing::Clear()
{
    m_entries.clear();
    m_sizeTexts.clear();
    m_dateTexts.clear();
    m_nameKeys.clear();
    m_rows.clear();
}

void FileListing::Fill(platform::FolderEnumerator& folders, const std::string& folderAndPattern,
                       DateTextFormatter& formatter, std::wstring_view datePicture)
{
    Clear();
    std::vector<platform::FolderEntry> found;
    if (!folders.Enumerate(folderAndPattern, found))
        return;
    m_entries.reserve(found.size());
    m_sizeTexts.reserve(found.size());
    m_dateTexts.reserve(found.size());
    m_nameKeys.reserve(found.size());
    for (platform::FolderEntry& item : found) {
        if (item.isFolder || item.isHidden)
            continue;
        FileEntry& entry = m_entries.emplace_back();
        entry.name = FromMultiByte(item.name);
        entry.size = item.size;
        entry.creationTime = item.creationTime;
        entry.lastAccessTime = item.lastAccessTime;
        entry.lastWriteTime = item.lastWriteTime;
        m_sizeTexts.push_back(FormatSizeText(entry.size));
        formatter.SetDate(handheld::LocalDateFromFileTime(entry.lastWriteTime));
        formatter.Format(datePicture);
        m_dateTexts.push_back(formatter.GetOutput());
        m_nameKeys.push_back(FoldedName(entry.name));
        m_rows.push_back(static_cast<int>(m_rows.size()));
    }
}

bool FileListing::Sort(int sortColumn)
{
    if (!IsSortColumn(sortColumn))
        return false;
    const bool descending = sortColumn < 0;
    auto order = [&](auto key) {
        std::stable_sort(m_rows.begin(), m_rows.end(),
                         [&](int a, int b) { return descending ? key(b) < key(a) : key(a) < key(b); });
    };
    switch (descending ? -sortColumn : sortColumn) {
    case 1: order([this](int i) -> const std::wstring& { return m_nameKeys[i]; }); break;
    case 2: order([this](int i) { return m_entries[i].size; }); break;
    default: order([this](int i) { return m_entries[i].lastWriteTime; }); break;
    }
    return true;
}
