/*
 * Checks how the list of saved panoramas is read from bytes, written as bytes and extended by one
 * path. A table of raw inputs drives the parser through one parameterised test; the plain tests
 * cover the cap of a thousand entries, the order and the refusal of bad paths. Lists run oldest
 * first, so the last entry is the newest.
 */
#include "protocol/PanoramaHistory.h"

#include <gtest/gtest.h>

namespace {

using protocol::FormatPanoramaHistory;
using protocol::ParsePanoramaHistory;
using protocol::WithNewestPanorama;
using Entries = std::vector<std::string>;

struct ParseCase {
    const char* name;
    std::string bytes;
    Entries entries;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing row by its name instead
// of dumping its contents.
void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}

// Rows with a zero byte give their length, as a plain literal would end at that byte: NulByte has
// 10 bytes in its first line and 9 in its second, so 19. Recount after editing one.
const ParseCase kParseCases[] = {
    {"Empty", "", {}},
    {"OldestFirst", "/p/a.jpg\n/p/b.jpg\n", {"/p/a.jpg", "/p/b.jpg"}},
    {"LastLineWithoutItsEnd", "/p/a.jpg\n/p/b.jpg", {"/p/a.jpg", "/p/b.jpg"}},
    // Names are bytes: spaces, CR, quotes and non-UTF-8 bytes stay.
    {"NameBytes", "/p/a b\r.jpg\n/p/caf\xe9\".jpg\n", {"/p/a b\r.jpg", "/p/caf\xe9\".jpg"}},
    // A path saved again counts where it was saved last.
    {"RepeatedKeepsItsNewestPlace", "/p/a.jpg\n/p/b.jpg\n/p/a.jpg\n", {"/p/b.jpg", "/p/a.jpg"}},
    // Lines that cannot be a saved panorama are skipped, the rest kept.
    {"RelativeAndEmptyLines", "a.jpg\n\n/p/b.jpg\n\n", {"/p/b.jpg"}},
    {"NulByte", std::string("/p/a\0.jpg\n/p/b.jpg\n", 19), {"/p/b.jpg"}},
    {"OverlongLine", "/" + std::string(protocol::kMaxPanoramaHistoryLine, 'x') + "\n/p/b.jpg\n", {"/p/b.jpg"}},
    {"LongestLine", "/" + std::string(protocol::kMaxPanoramaHistoryLine - 1, 'x') + "\n",
     {"/" + std::string(protocol::kMaxPanoramaHistoryLine - 1, 'x')}},
    {"Binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), {}},
};

class HistoryParse : public testing::TestWithParam<ParseCase> { };

TEST_P(HistoryParse, KeepsTheSavedPanoramas)
{
    EXPECT_EQ(ParsePanoramaHistory(GetParam().bytes), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(Rows, HistoryParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

Entries Numbered(int from, int to)
{
    Entries entries;
    for (int i = from; i <= to; ++i)
        entries.push_back("/p/" + std::to_string(i) + ".jpg");
    return entries;
}

TEST(PanoramaHistory, KeepsTheNewestThousand)
{
    EXPECT_EQ(ParsePanoramaHistory(FormatPanoramaHistory(Numbered(1, 1500))), Numbered(501, 1500));
    // A full list gives up its oldest entry, /p/1.jpg, to make room.
    EXPECT_EQ(WithNewestPanorama(Numbered(1, 1000), "/p/1001.jpg"), Numbered(2, 1001));
}

TEST(PanoramaHistory, AddsTheNewestOnceAndRefusesNonPaths)
{
    EXPECT_EQ(WithNewestPanorama({"/p/a.jpg", "/p/b.jpg"}, "/p/a.jpg"), (Entries{"/p/b.jpg", "/p/a.jpg"}));
    // A newline inside a path would read back as two lines, so such a path leaves the list
    // unchanged.
    for (const std::string& bad : Entries{"", "a.jpg", "/p/a\n.jpg", std::string("/p/\0.jpg", 8)})
        EXPECT_EQ(WithNewestPanorama({"/p/b.jpg"}, bad), Entries{"/p/b.jpg"}) << bad;
}

TEST(PanoramaHistory, WritesOnePathALineNewestLast)
{
    EXPECT_EQ(FormatPanoramaHistory({"/p/a.jpg", "/p/b c.jpg"}), "/p/a.jpg\n/p/b c.jpg\n");
    EXPECT_EQ(FormatPanoramaHistory({}), "");
}

}  // namespace
