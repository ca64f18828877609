/*
 * Checks the text and read helpers behind the folder tree, using an in-memory folder store instead
 * of the disk. One group turns a chain of item texts into a path and a start path into components;
 * the other reads sub-folder names and remembers the last read, so that the next equal request
 * costs nothing. The store counts its reads per folder, which is how the memo's hits and misses
 * are told apart.
 */
#include "picker/FolderPaths.h"

#include "tests/picker/FakeFolders.h"

#include <gtest/gtest.h>

namespace {

using testing_support::VirtualFolders;
using Texts = std::vector<std::wstring>;

TEST(PathOfItemTest, Paths)
{
    const struct {
        Texts upward;
        const wchar_t* path;
    } cases[] = {
        {{}, L""},  // no item
        {{L"/"}, L"/"},  // the root
        {{L"Storage Card", L"/"}, L"/Storage Card/"},
        {{L"PPC", L"Storage Card", L"/"}, L"/Storage Card/PPC/"},
        {{L"a", L"/", L"b", L"/"}, L"/b/a/"},  // any "/" text adds nothing
        {{L"lonely"}, L"/lonely/"},  // an item without the root above it
    };
    // Texts run from the item up to the root and are joined in reverse, each followed by a slash:
    // "PPC", "Storage Card", "/" gives "/Storage Card/PPC/".
    for (const auto& c : cases)
        EXPECT_EQ(PathOfItem(c.upward), c.path) << testing::PrintToString(c.upward);
}

TEST(SplitStartFolderTest, Components)
{
    const struct {
        const wchar_t* start;
        Texts components;
    } cases[] = {
        {L"", {}},  // no walk at all
        {L"/", {}},  // the root
        {L"/Storage Card/PPC/FileDlg", {L"Storage Card", L"PPC", L"FileDlg"}},
        {L"/Storage Card/PPC/FileDlg/", {L"Storage Card", L"PPC", L"FileDlg"}},  // trailing "/"
        {L"Storage Card/PPC", {L"Storage Card", L"PPC"}},  // no leading "/"
        {L"//a", {L"", L"a"}},  // only one "/" is dropped
        {L"/a//b", {L"a", L"", L"b"}},  // empty component
        {L"/a/b//", {L"a", L"b", L""}},
    };
    // At most one slash is dropped at each end, and the rest is split at every slash, so "/a/b//"
    // leaves "a/b/" and yields an empty third component.
    for (const auto& c : cases)
        EXPECT_EQ(SplitStartFolder(c.start), c.components) << testing::PrintToString(std::wstring(c.start));
}

TEST(ReadSubfolderNamesTest, VisibleFoldersInEnumerationOrder)
{
    VirtualFolders folders;
    auto add = [&](const char* name, bool folder, bool hidden) {
        platform::FolderEntry entry;
        entry.name = name;
        entry.isFolder = folder;
        entry.isHidden = hidden;
        folders.Add("/a/", entry);
    };
    add("zeta", true, false);
    add("file.jpg", false, false);
    add(".git", true, true);
    add("Alpha", true, false);
    folders.AddFolder("/empty/");

    // The stale name shows that the call replaces the output.
    Texts names{L"stale"};
    ASSERT_TRUE(ReadSubfolderNames(folders, L"/a/", L"*", names));
    EXPECT_EQ(names, (Texts{L"zeta", L"Alpha"}));
    EXPECT_TRUE(ReadSubfolderNames(folders, L"/empty/", L"*", names));
    EXPECT_TRUE(names.empty());
    names = {L"stale"};
    EXPECT_FALSE(ReadSubfolderNames(folders, L"/missing/", L"*", names));
    EXPECT_TRUE(names.empty());
}

TEST(FolderReadMemoTest, TheNextReadOfTheSameTextIsNotReadAgain)
{
    VirtualFolders folders;
    platform::FolderEntry file;
    file.name = "a.jpg";
    folders.Add("/a/", file);
    folders.AddFolder("/b/");
    FolderReadMemo memo(folders);
    std::vector<platform::FolderEntry> entries;
    const struct {
        const char* text;
        bool result;
        std::size_t count;
        int readsOfA;  // reads of "/a/" by then
    } reads[] = {
        {"/a/*", true, 1, 1},        {"/a/*", true, 1, 1},  // taken from the memo
        {"/a/*", true, 1, 2},  // taken once only: read again
        {"/b/*", true, 0, 2},        {"/a/*", true, 1, 3},  // another read in between
        {"/missing/*", false, 0, 3}, {"/missing/*", false, 0, 3},  // a failure is kept as one
    };
    for (const auto& read : reads) {
        // Two entries go in and no case expects two, so a call that left the output alone or
        // appended to it would be noticed.
        entries.assign(2, file);
        EXPECT_EQ(memo.Enumerate(read.text, entries), read.result) << read.text;
        EXPECT_EQ(entries.size(), read.count) << read.text;
        EXPECT_EQ(folders.reads["/a/"], read.readsOfA) << read.text;
    }
    EXPECT_EQ(folders.reads["/missing/"], 1);
}

}  // namespace
