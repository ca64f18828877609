/*
 * Checks how file sizes become short texts and how the files of a folder are listed, formatted and
 * sorted. The size cases call FormatSizeText alone; the listing tests add entries to an in-memory
 * folder, fill the listing from it and read the names back in row order. Entries must be added
 * before the fill, and a sort rearranges what the last fill or sort left. Time zone and locale are
 * fixed, so that dates and name decoding do not depend on the machine.
 */
#include "picker/FileList.h"

#include "handheld/TextEncoding.h"
#include "tests/picker/FakeFolders.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using platform::FolderEntry;
using testing_support::VirtualFolders;

// The 64-bit type matters: 4 * kGiB would overflow 32 bits.
constexpr std::uint64_t kGiB = 1024ull * 1024 * 1024;
// 2009-03-05 13:07:09 UTC as a file time.
constexpr handheld::FileTime kMarch5 = (1236258429ull + 11644473600ull) * 10'000'000ull;
// File times count units of 100 ns, ten million to the second, so a day is 864,000,000,000 of
// them.
constexpr handheld::FileTime kDay = 86400ull * 10'000'000ull;

struct SizeCase {
    std::uint64_t size;
    const wchar_t* text;
};

class FormatSizeTextTest : public testing::TestWithParam<SizeCase> { };

TEST_P(FormatSizeTextTest, Text)
{
    EXPECT_EQ(FormatSizeText(GetParam().size), GetParam().text);
}

// Limits are exclusive and the division drops the remainder: 5000000 / 1048576 is 4.77, shown as
// 4M. M is the largest unit, so 3 GiB reads 3072M and the largest 64-bit size is 2^44 - 1
// mebibytes.
INSTANTIATE_TEST_SUITE_P(Sizes, FormatSizeTextTest,
                         testing::Values(SizeCase {0, L"0"},                    // nothing
                                         SizeCase {1024, L"1024"},              // 1024 is not above 1024
                                         SizeCase {1025, L"1K"},                // first kibibyte text
                                         SizeCase {1048576, L"1024K"},          // 1 MiB is not above 1 MiB
                                         SizeCase {1048577, L"1M"},             // first mebibyte text
                                         SizeCase {5000000, L"4M"},             // truncated, not rounded
                                         SizeCase {3 * kGiB, L"3072M"},         // no sign trouble
                                         SizeCase {4 * kGiB + 10, L"4096M"},    // the high part counts
                                         SizeCase {~0ull, L"17592186044415M"}));  // largest size

// Makes a plain file entry; tests that need a hidden entry or a folder set the flag on the result.
FolderEntry File(const std::string& name, std::uint64_t size = 0, handheld::FileTime written = kMarch5)
{
    FolderEntry entry;
    entry.name = name;
    entry.size = size;
    entry.lastWriteTime = written;
    return entry;
}

class FileListingTest : public testing::Test {
protected:
    FileListingTest() : m_formatter(handheld::EnglishLocaleTexts()) {}

    // The part after the last slash is the pattern; VirtualFolders returns entries only for "*".
    // The picture M/d/yy turns kMarch5 into 3/5/09.
    void Fill(const std::string& folderAndPattern = "/pics/*")
    {
        m_listing.Fill(m_folders, folderAndPattern, m_formatter, L"M/d/yy");
    }

    std::vector<std::wstring> Names() const
    {
        std::vector<std::wstring> names;
        // Rows() holds entry indexes in display order, while Name() takes an entry index and not a
        // row number, so every lookup has to go through Rows().
        for (int entry : m_listing.Rows())
            names.emplace_back(m_listing.Name(static_cast<std::size_t>(entry)));
        return names;
    }

    // In UTC kMarch5 falls at 13:07 on 5 March; in a zone eleven hours ahead the local date would
    // already be 6 March.
    testing_support::ScopedEnvironmentVariable m_zone{"TZ", "UTC0"};
    testing_support::ScopedLocale m_locale{"C.UTF-8"};  // names are UTF-8 bytes here
    VirtualFolders m_folders;
    DateTextFormatter m_formatter;
    FileListing m_listing;
};

TEST_F(FileListingTest, ListsFilesOnlyWithTheirTexts)
{
    m_folders.Add("/pics/", File("c.txt", 1025, kMarch5 + kDay));
    m_folders.Add("/pics/", File("a.jpg", 10));
    FolderEntry hidden = File(".secret");
    hidden.isHidden = true;
    m_folders.Add("/pics/", hidden);
    FolderEntry folder = File("sub");
    folder.isFolder = true;
    m_folders.Add("/pics/", folder);
    m_folders.Add("/pics/", File("B.JPG", 5000000));

    Fill();
    // Five entries were added; the hidden file and the folder are left out.
    ASSERT_EQ(m_listing.Count(), 3u);
    // Listing order is enumeration order until sorted.
    EXPECT_EQ(Names(), (std::vector<std::wstring> {L"c.txt", L"a.jpg", L"B.JPG"}));
    EXPECT_EQ(m_listing.SizeText(0), L"1K");
    EXPECT_EQ(m_listing.SizeText(2), L"4M");
    EXPECT_EQ(m_listing.DateText(0), L"3/6/09");
    EXPECT_EQ(m_listing.DateText(1), L"3/5/09");

    // Case is ignored: by character code B.JPG would come before a.jpg.
    ASSERT_TRUE(m_listing.Sort(kNameColumn, false));
    EXPECT_EQ(Names(), (std::vector<std::wstring> {L"a.jpg", L"B.JPG", L"c.txt"}));

    // A refill replaces everything.
    Fill("/missing/*");
    // VirtualFolders returns false for a folder it does not know, and the earlier rows must be
    // gone even then.
    EXPECT_EQ(m_listing.Count(), 0u);
    EXPECT_TRUE(m_listing.Rows().empty());
}

TEST_F(FileListingTest, UndecodableNamesAndDatesStillList)
{
    m_folders.Add("/pics/", File("bad\xff.jpg", 1, ~0ull));  // a file time the kernel would refuse
    m_folders.Add("/pics/", File("cut\xe2\x82"));  // a sequence cut short at the end of the name
    m_folders.Add("/pics/", File("\xe2\x82\xac"));  // the next name does not complete it
    Fill();
    ASSERT_EQ(m_listing.Count(), 3u);
    // An undecodable byte becomes U+EF00 plus its value, here 0xFF to U+EFFF, so the name can be
    // turned back into the same bytes.
    EXPECT_EQ(m_listing.Name(0), L"bad\uEFFF.jpg");  // the undecodable byte, escaped
    // A time that gives no valid date is formatted with -1 in each field, and the file stays in
    // the list.
    EXPECT_EQ(m_listing.DateText(0), L"-1/-1/-1");
    // Both bytes of the cut sequence are escaped one by one, and no decoding state carries over
    // into the euro sign that follows.
    EXPECT_EQ(m_listing.Name(1), L"cut\uEFE2\uEF82");
    EXPECT_EQ(m_listing.Name(2), L"\u20AC");
}

struct SortCase {
    int column;
    bool descending;
    std::vector<std::wstring> order;
    const char* why;
};

TEST_F(FileListingTest, SortOrders)
{
    // The sizes catch comparisons in 32 bits: 3 GiB would be negative as a signed value, and the
    // low half of 4 GiB + 10 is 10, the same as the size of c.jpg.
    m_folders.Add("/pics/", File("b.jpg", 3 * kGiB, kMarch5 + 2 * kDay));
    m_folders.Add("/pics/", File("A.jpg", 4 * kGiB + 10, kMarch5));
    m_folders.Add("/pics/", File("c.jpg", 10, kMarch5 + kDay));
    m_folders.Add("/pics/", File("ä.jpg", 2 * kGiB, kMarch5 - kDay));
    Fill();

    const SortCase cases[] = {
        {kNameColumn, false, {L"A.jpg", L"b.jpg", L"c.jpg", L"ä.jpg"}, "name, case ignored"},
        {kNameColumn, true, {L"ä.jpg", L"c.jpg", L"b.jpg", L"A.jpg"}, "name descending"},
        {kSizeColumn, false, {L"c.jpg", L"ä.jpg", L"b.jpg", L"A.jpg"}, "size: 2 and 3 GiB after 10 bytes, 4 GiB + 10 last"},
        {kSizeColumn, true, {L"A.jpg", L"b.jpg", L"ä.jpg", L"c.jpg"}, "size descending"},
        {kDateColumn, false, {L"ä.jpg", L"A.jpg", L"c.jpg", L"b.jpg"}, "date"},
        {kDateColumn, true, {L"b.jpg", L"c.jpg", L"A.jpg", L"ä.jpg"}, "date descending"},
    };
    // The listing is not refilled between cases, so each sort starts from the order the previous
    // one left. No two entries share a key in any column, so every expected order is complete.
    for (const SortCase& sortCase : cases) {
        EXPECT_TRUE(m_listing.Sort(sortCase.column, sortCase.descending)) << sortCase.why;
        EXPECT_EQ(Names(), sortCase.order) << sortCase.why;
    }
    // Not a sort column: nothing moves.
    for (int other : {-1, 3, 4}) {
        for (bool descending : {false, true}) {
            // A refused sort keeps the order of the last accepted one, date descending, which is
            // cases[5].
            EXPECT_FALSE(m_listing.Sort(other, descending)) << other;
            EXPECT_EQ(Names(), cases[5].order) << other;
        }
    }
}

TEST_F(FileListingTest, NamesThatAgreeInTheirFirstCharactersSortByTheWholeName)
{
    // Past eight characters, characters above U+FFFE, and names that begin other names.
    const std::vector<std::string> names = {
        "img_0001_b.jpg", "img_0001_a.jpg", "img_0001.jpg", "img_000", "img_0000", "img_00010",
        "\xF0\x90\x80\x81" "a", "\xF0\x90\x80\x80" "b", "\xEF\xBF\xBF" "z", "\xEF\xBF\xBF", "\xEF\xBF\xBE", "x\xF0\x90\x80\x80"};
    std::vector<std::wstring> ascending;
    for (const std::string& name : names) {
        m_folders.Add("/pics/", File(name));
        ascending.push_back(FromMultiByte(name));
    }
    // The names hold no capitals, so ignoring case changes nothing and a plain sort gives the
    // expected order. With 32-bit wide characters U+10000 sorts after U+FFFF; in UTF-16 units its
    // first half, 0xD800, would put it before.
    std::sort(ascending.begin(), ascending.end());
    Fill();
    ASSERT_TRUE(m_listing.Sort(kNameColumn, false));
    EXPECT_EQ(Names(), ascending);
    ASSERT_TRUE(m_listing.Sort(kNameColumn, true));
    // No two names are equal, so descending is the exact reverse.
    EXPECT_EQ(Names(), std::vector<std::wstring>(ascending.rbegin(), ascending.rend()));
}

TEST_F(FileListingTest, EqualKeysKeepTheirOrder)
{
    m_folders.Add("/pics/", File("x", 7));
    m_folders.Add("/pics/", File("y", 7));
    m_folders.Add("/pics/", File("X", 7));
    Fill();
    // Reversing the ascending order x, X, y would give y, X, x; equal names must keep their order
    // when descending too.
    m_listing.Sort(kNameColumn, true);  // y, x, X (x and X equal)
    EXPECT_EQ(Names(), (std::vector<std::wstring> {L"y", L"x", L"X"}));
    // With all sizes equal, the rows stay as the name sort left them and do not return to the
    // enumeration order x, y, X.
    m_listing.Sort(kSizeColumn, false);  // all equal
    EXPECT_EQ(Names(), (std::vector<std::wstring> {L"y", L"x", L"X"}));
}

}  // namespace
