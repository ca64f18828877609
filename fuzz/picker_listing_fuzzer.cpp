// The picker's handling of outside text: a start folder from the settings file split for the walk
// and joined back into a folder path, and a folder listing of arbitrary names, sizes and times
// (as a file system may hold them) filled, texted and sorted by every column.
#include "picker/FileList.h"
#include "picker/FolderPaths.h"

#include "handheld/TextEncoding.h"

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One folder whose entries the input describes.
class InputFolder : public platform::FolderEnumerator {
public:
    // Hands over a copy, so the described entries stay as they were, and reports success only for
    // the one pattern that the harness passes to Fill.
    bool Enumerate(const std::string& folderAndPattern, std::vector<platform::FolderEntry>& entries) override
    {
        entries = this->entries;
        return folderAndPattern == "/f/*";
    }
    std::vector<platform::FolderEntry> entries;
};

// Reads a T from the front of the input and moves past it. When fewer bytes are left than T needs,
// the missing ones stay zero: a 64-bit value with 3 bytes left takes those 3 and leaves size at 0.
// memcpy is used because data may be unaligned for T.
template <typename T>
T Take(const std::uint8_t*& data, std::size_t& size)
{
    T value {};
    const std::size_t n = std::min(sizeof value, size);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

void CheckStartFolder(const std::string& bytes)
{
    const std::wstring start = FromMultiByte(bytes);
    const std::vector<std::wstring> components = SplitStartFolder(start);
    for (const std::wstring& component : components) {
        if (component.find(L'/') != std::wstring::npos)
            std::abort();
    }
    // A walk that finds every component selects the folder the start names.
    if (std::none_of(components.begin(), components.end(), [](const std::wstring& c) { return c.empty(); })) {
        // PathOfItem gets the names from the item up to the root, so components a and b are passed
        // as b, a, / and must give /a/b/.
        std::vector<std::wstring> upward(components.rbegin(), components.rend());
        upward.push_back(L"/");
        std::wstring expected = L"/";
        for (const std::wstring& component : components)
            expected += component + L"/";
        if (PathOfItem(upward) != expected)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Runs on the first call only, and before CheckStartFolder, whose FromMultiByte decodes by the
    // locale's character set.
    static const bool localeSet = std::setlocale(LC_ALL, "C.UTF-8") != nullptr;
    (void)localeSet;

    const std::uint8_t split = Take<std::uint8_t>(data, size);
    // The first byte asks for a length and the input caps it: 200 with 50 bytes left takes 50.
    const std::size_t startLength = std::min<std::size_t>(split, size);
    CheckStartFolder(std::string(reinterpret_cast<const char*>(data), startLength));
    data += startLength;
    size -= startLength;

    InputFolder folder;
    // The flags byte shrinks size in every round, so the loop ends even when the later fields find
    // no bytes.
    while (size > 0 && folder.entries.size() < 64) {
        platform::FolderEntry entry;
        const std::uint8_t flags = Take<std::uint8_t>(data, size);
        entry.isFolder = flags & 1;
        entry.isHidden = flags & 2;
        entry.size = Take<std::uint64_t>(data, size);
        entry.lastWriteTime = Take<std::uint64_t>(data, size);
        // Names are 0 to 31 bytes long: a length byte of 40 gives 8. min takes size by reference,
        // so it sees the value left after Take has consumed the length byte.
        const std::size_t nameLength = std::min<std::size_t>(Take<std::uint8_t>(data, size) % 32, size);
        entry.name.assign(reinterpret_cast<const char*>(data), nameLength);
        data += nameLength;
        size -= nameLength;
        folder.entries.push_back(std::move(entry));
    }

    DateTextFormatter formatter(handheld::EnglishLocaleTexts());
    FileListing listing;
    listing.Fill(folder, "/f/*", formatter, L"dddd, MMMM d, yyyy h:mm:ss tt");
    for (int sort = 0; sort < 2 * kFileColumnCount; ++sort) {
        const int column = sort / 2;
        const bool descending = sort % 2 != 0;
        listing.Sort(column, descending);
        std::vector<int> rows = listing.Rows();
        // Sorted, a good set of rows reads 0, 1, 2; with a duplicate, as in 0, 1, 1, index 2
        // differs.
        std::sort(rows.begin(), rows.end());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] != static_cast<int>(i))
                std::abort();  // the rows are no longer a permutation of the entries
        }
        // Comparing neighbours is enough to prove a whole order, and starting at 1 skips empty and
        // one-row listings. Equal values pass.
        for (std::size_t row = 1; row < listing.Rows().size(); ++row) {
            const FileEntry& a = listing.Entry(static_cast<std::size_t>(listing.Rows()[row - 1]));
            const FileEntry& b = listing.Entry(static_cast<std::size_t>(listing.Rows()[row]));
            if ((column == kSizeColumn && !descending && a.size > b.size)
                || (column == kDateColumn && descending && a.lastWriteTime < b.lastWriteTime))
                std::abort();
        }
    }
    for (std::size_t i = 0; i < listing.Count(); ++i) {
        if (listing.SizeText(i).empty() || listing.DateText(i).size() > DateTextFormatter::kMaxOutput)
            std::abort();
    }
    return 0;
}
