#include "picker/FileList.h"

#include "handheld/TextEncoding.h"

#include <algorithm>
#include <cwctype>
#include <utility>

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

// A name's sort key: its first eight characters, folded, packed into two integers, which settle
// most comparisons without reading the names from memory, and the whole name, compared folded, for
// the rest.
struct NameKey {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::wstring_view name;

    friend bool operator<(const NameKey& a, const NameKey& b)
    {
        if (a.head != b.head)
            return a.head < b.head;
        if (a.tail != b.tail)
            return a.tail < b.tail;
        return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                            [](wchar_t x, wchar_t y) { return FoldCase(x) < FoldCase(y); });
    }
};

NameKey NameKeyOf(std::wstring_view name)
{
    // 16 bits a character, in order. A character that does not fit stops the packing as 0xFFFF,
    // leaving the order of names that agree so far to the whole names; the end of a name packs as
    // 0, before every character.
    constexpr std::uint64_t kStop = 0xFFFF;
    NameKey key{0, 0, name};
    for (std::size_t i = 0; i < 8 && i < name.size(); ++i) {
        const std::uint64_t unit = std::min<std::uint64_t>(static_cast<std::uint32_t>(FoldCase(name[i])), kStop);
        (i < 4 ? key.head : key.tail) |= unit << (48 - 16 * (i % 4));
        if (unit == kStop)
            break;
    }
    return key;
}

}  // namespace

std::wstring FormatSizeText(std::uint64_t size)
{
    // Both limits are exclusive and the division truncates: 1048576 gives "1024K" and 2097151
    // gives "1M".
    if (size > kMebibyte)
        return std::to_wstring(size / kMebibyte) + L"M";
    if (size > kKibibyte)
        return std::to_wstring(size / kKibibyte) + L"K";
    return std::to_wstring(size);
}

bool IsPictureName(std::wstring_view name)
{
    const std::size_t dot = name.rfind(L'.');
    // No accepted extension is longer than four letters, so a longer one is refused before it is
    // copied; "a.jpeg" has 6 - 1 - 1 = 4 and goes on.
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

void FileListing::Clear()
{
    m_entries.clear();
    m_names.clear();
    m_nameStarts.assign(1, 0);
    m_rows.clear();
}

void FileListing::Fill(platform::FolderEnumerator& folders, const std::string& folderAndPattern,
                       const DateTextFormatter& formatter, std::wstring_view datePicture)
{
    Clear();
    m_dateFormatter.emplace(formatter);
    m_strDatePicture = datePicture;
    std::vector<platform::FolderEntry> found;
    if (!folders.Enumerate(folderAndPattern, found))
        return;
    m_entries.reserve(found.size());
    m_rows.reserve(found.size());
    std::vector<const std::string*> names;
    names.reserve(found.size());
    for (const platform::FolderEntry& item : found) {
        if (item.isFolder || item.isHidden)
            continue;
        FileEntry& entry = m_entries.emplace_back();
        entry.size = item.size;
        entry.creationTime = item.creationTime;
        entry.lastAccessTime = item.lastAccessTime;
        entry.lastWriteTime = item.lastWriteTime;
        names.push_back(&item.name);
        m_rows.push_back(static_cast<int>(m_rows.size()));
    }
    DecodeNames(names);
}

void FileListing::DecodeNames(const std::vector<const std::string*>& names)
{
    // One conversion for all names, which a "/" (never part of a name) keeps apart, costs far less
    // than one per name, and its result is the names' buffer as it is. A character set that does
    // not decode them apart is decoded name by name.
    std::string joined;
    for (const std::string* name : names)
        (joined += *name) += '/';
    m_names = FromMultiByte(joined);
    m_nameStarts.reserve(names.size() + 1);
    if (static_cast<std::size_t>(std::count(m_names.begin(), m_names.end(), L'/')) == names.size()
        && (names.empty() || m_names.back() == L'/')) {
        for (std::size_t i = 0; i < m_names.size(); ++i) {
            if (m_names[i] == L'/')
                m_nameStarts.push_back(i + 1);
        }
        return;
    }
    m_names.clear();
    for (const std::string* name : names) {
        (m_names += FromMultiByte(*name)) += L'/';
        m_nameStarts.push_back(m_names.size());
    }
}

std::wstring FileListing::DateText(std::size_t index) const
{
    // The one formatter is shared by all rows and changed even in this const method, so calls must
    // not overlap.
    m_dateFormatter->SetDate(handheld::LocalDateFromFileTime(m_entries[index].lastWriteTime));
    m_dateFormatter->Format(m_strDatePicture);
    return m_dateFormatter->GetOutput();
}

bool FileListing::Sort(int column, bool descending)
{
    switch (column) {
    case kNameColumn: SortRows(descending, [this](std::size_t i) { return NameKeyOf(Name(i)); }); break;
    case kSizeColumn: SortRows(descending, [this](std::size_t i) { return m_entries[i].size; }); break;
    case kDateColumn: SortRows(descending, [this](std::size_t i) { return m_entries[i].lastWriteTime; }); break;
    default: return false;
    }
    return true;
}

template <class KeyOf> void FileListing::SortRows(bool descending, KeyOf keyOf)
{
    // Each key beside its row: the comparisons read memory in order instead of through the rows.
    using Keyed = std::pair<decltype(keyOf(0)), int>;
    std::vector<Keyed> keyed;
    keyed.reserve(m_rows.size());
    for (const int row : m_rows)
        keyed.emplace_back(keyOf(static_cast<std::size_t>(row)), row);
    // Descending swaps the operands instead of reversing an ascending result, which would also
    // reverse rows with equal keys.
    std::stable_sort(keyed.begin(), keyed.end(), [descending](const Keyed& a, const Keyed& b) {
        return descending ? b.first < a.first : a.first < b.first;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        m_rows[i] = keyed[i].second;
}
