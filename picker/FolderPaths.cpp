/*
 * Converts between tree items and folder paths, lists sub-folders, and can hold one folder read
 * for a single reuse. Paths are wide text here and become the file system's bytes only for the
 * enumeration.
 */
#include "picker/FolderPaths.h"

#include "handheld/TextEncoding.h"

#include <utility>

std::wstring PathOfItem(const std::vector<std::wstring>& textsUpward)
{
    if (textsUpward.empty())
        return {};
    std::wstring path;
    for (const std::wstring& text : textsUpward) {
        // Each parent goes in front of what is already there: "b", "a", "/" grows to "b/", then
        // "a/b/", and the return adds the leading slash for "/a/b/".
        if (text != L"/")
            path.insert(0, text + L"/");
    }
    return L"/" + path;
}

std::vector<std::wstring> SplitStartFolder(const std::wstring& startFolder)
{
    std::vector<std::wstring> components;
    std::size_t begin = (!startFolder.empty() && startFolder[0] == L'/') ? 1 : 0;
    while (begin < startFolder.size()) {
        const std::size_t slash = startFolder.find(L'/', begin);
        if (slash == std::wstring::npos) {
            components.push_back(startFolder.substr(begin));
            break;
        }
        components.push_back(startFolder.substr(begin, slash - begin));
        begin = slash + 1;
    }
    return components;
}

bool ReadSubfolderNames(platform::FolderEnumerator& folders, const std::wstring& folderPath,
                        const std::wstring& pattern, std::vector<std::wstring>& names)
{
    names.clear();
    std::vector<platform::FolderEntry> entries;
    if (!folders.Enumerate(ToMultiByte(folderPath + pattern), entries))
        return false;
    for (const platform::FolderEntry& entry : entries) {
        if (entry.isFolder && !entry.isHidden)
            names.push_back(FromMultiByte(entry.name));
    }
    return true;
}

bool FolderReadMemo::Enumerate(const std::string& folderAndPattern,
                               std::vector<platform::FolderEntry>& entries)
{
    // A kept read is handed out once: its entries are moved away and the text cleared, so a third
    // request reads the folder again.
    if (!m_strKept.empty() && folderAndPattern == m_strKept) {
        m_strKept.clear();
        entries = std::move(m_kept);
        m_kept.clear();
        return m_bKeptResult;
    }
    // A failed read is kept too, and its repeat returns the same false.
    m_bKeptResult = m_folders.Enumerate(folderAndPattern, entries);
    m_strKept = folderAndPattern;
    m_kept = entries;
    return m_bKeptResult;
}
