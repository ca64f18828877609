// The INI store: reading, matching, insertion and rewriting rules, and safe replacement.
#include "settings/CIniStore.h"

#include "tests/platform/FakeFileStore.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <random>
#include <tuple>

// Readable failures.
void PrintTo(const IniRecord& record, std::ostream* out)
{
    using testing::PrintToString;
    *out << "{" << PrintToString(record.m_strComments) << ", '" << record.m_chMarker << "', "
         << PrintToString(record.m_strSection) << ", " << PrintToString(record.m_strKey) << ", "
         << PrintToString(record.m_strValue) << (record.m_bPlainText ? ", plain}" : "}");
}

// Both printers stand outside the unnamed namespace because GoogleTest looks them up in the
// namespace of the record types. The line end is cast because a scoped enum has no stream output.
void PrintTo(const IniRecordList& list, std::ostream* out)
{
    *out << (list.m_bByteOrderMark ? "BOM " : "") << testing::PrintToString(list.m_arrRecords) << " + "
         << testing::PrintToString(list.m_strTrailingComments) << " line end "
         << static_cast<int>(list.m_eLineEnd);
}

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Each test works on one INI file in its own temporary folder. The file does not exist until Write
// is called, which the tests for missing files rely on.
class IniFile : public testing::Test {
protected:
    std::string Name() const { return (m_dir / "configImage.ini").string(); }
    void Write(const std::string& bytes) const { WriteFile(Name(), bytes); }
    std::string Contents() const { return ReadFile(Name()).value_or("<missing>"); }
    // Names in the folder, so a test can tell that no temporary file was left behind.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives names in no fixed order, so they are sorted before a test
        // compares them with a list.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir m_dir;
};

// An entry with no key and no plain-text flag is a section line. The marker is the character in
// front of it: a space for a live line, "#" or ";" for a commented-out one.
IniRecord Section(const std::string& name, char marker = ' ', const std::string& comments = "")
{
    IniRecord record;
    record.m_strComments = comments;
    record.m_chMarker = marker;
    record.m_strSection = name;
    return record;
}

// A key carries the name of its section too, so lookups can match both on a single record without
// walking back to the section line.
IniRecord Key(const std::string& section, const std::string& key, const std::string& value, char marker = ' ',
              const std::string& comments = "")
{
    IniRecord record = Section(section, marker, comments);
    record.m_strKey = key;
    record.m_strValue = value;
    return record;
}

// Plain text sits in the value with section and key left empty. The flag is what tells it from a
// key without a name before any section, and it keeps a lookup of two empty names from matching.
IniRecord Plain(const std::string& text, const std::string& comments = "")
{
    IniRecord record;
    record.m_strComments = comments;
    record.m_strValue = text;
    record.m_bPlainText = true;
    return record;
}

// --- Reading -------------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::string file;
    std::string key;
    std::string section;
    std::string expected;
};

// WithParamInterface adds the rows without a second testing::Test base, which IniFile already has.
// The other file-based tables below do the same.
class ReadValueTest : public IniFile, public testing::WithParamInterface<ReadCase> { };

TEST_P(ReadValueTest, FindsTheFirstMatchingEntry)
{
    Write(GetParam().file);
    // The result is plain text with no sign of failure: an absent key and a key with an empty
    // value both read as "".
    EXPECT_EQ(CIniStore::ReadValue(GetParam().key, GetParam().section, Name()), GetParam().expected);
}

// A line with "[" is a section: the marker goes, then one more character in place of the bracket,
// and the name runs up to the first "]". So "#see [notes]" loses "#" and "s" and names the section
// "ee [notes", and "k=[v]" names "=[v". The lengths 10 and 3 in the last row keep its NUL bytes,
// at which a plain literal would end.
const ReadCase kReadCases[] = {
    // Spaces next to "=" belong to the key and the value.
    {"SpacesAroundEquals", "[AppConfig]\nVideoCapInterval = 7\n", "VideoCapInterval", "AppConfig", ""},
    {"SpaceBeforeEqualsIsInTheKey", "[AppConfig]\nVideoCapInterval = 7\n", "VideoCapInterval ", "AppConfig",
     " 7"},
    {"NoSpaces", "[AppConfig]\nVideoCapInterval=7\n", "VideoCapInterval", "AppConfig", "7"},
    {"SpaceAfterEquals", "[AppConfig]\nVideoCapInterval= 7\n", "VideoCapInterval", "AppConfig", " 7"},
    // Matching is byte for byte.
    {"SectionCaseMatters", "[appconfig]\nk=1\n", "k", "AppConfig", ""},
    {"KeyCaseMatters", "[AppConfig]\nvideodir=1\n", "VideoDir", "AppConfig", ""},
    {"SpacesInsideBracketsAreTheName", "[ AppConfig ]\nk=1\n", "k", " AppConfig ", "1"},
    {"SpacesInsideBracketsDoNotMatchTheBareName", "[ AppConfig ]\nk=1\n", "k", "AppConfig", ""},
    {"SecondEqualsBelongsToTheValue", "[A]\nk=a=b\n", "k", "A", "a=b"},
    {"FirstOfTwoEqualKeys", "[A]\nk=1\nk=2\n", "k", "A", "1"},
    {"SameKeyInAnotherSection", "[B]\nk=2\n[A]\nk=1\n", "k", "A", "1"},
    {"KeyBeforeAnySectionHasTheEmptySection", "k=1\n[A]\n", "k", "", "1"},
    // Commented-out lines with "[" or "=" are entries like live ones.
    {"CommentedKeyMatchesFirst", "[AppConfig]\n#VideoDir=old\nVideoDir=new\n", "VideoDir", "AppConfig",
     "old"},
    {"CommentedSectionStartsASection", "[A]\n#[B]\nk=1\n", "k", "B", "1"},
    {"BracketedWordInACommentStartsASection", "[A]\n# see [notes] here\nk=1\n", "k", "A", ""},
    {"BracketedWordNamesTheSectionFromItsSecondCharacter", "[A]\n#see [notes]\nk=1\n", "k", "ee [notes", "1"},
    {"CommentWithoutBracketOrEqualsIsNoEntry", "[A]\n# k\nk=1\n", "k", "A", "1"},
    // A bracketed line with "=" is a section and, split at its first "=", a key in it.
    {"BracketedLineWithEquals", "[a=b]\n", "a", "a=b", "b"},
    {"FirstCharacterGoesWhateverItIs", "x[A]\nk=1\n", "k", "[A", "1"},
    {"ValueWithBracketIsASection", "[A]\nk=[v]\n", "", "=[v", "[v"},
    {"SectionWithoutClosingBracketTakesTheRest", "[Open\nk=1\n", "k", "Open", "1"},
    {"TextAfterTheBracketIsIgnored", "[A] trailing\nk=1\n", "k", "A", "1"},
    // Whole lines are trimmed; blank and white lines are skipped.
    {"IndentedLines", "  \t[A]  \n\t k=1 \r\n\n   \n", "k", "A", "1"},
    {"CarriageReturnLineEnds", "[A]\r\nk=1\r\n", "k", "A", "1"},
    {"LastLineWithoutLineFeed", "[A]\nk=1", "k", "A", "1"},
    // Files from other editors: a byte-order mark, lines ended by CR alone.
    {"ByteOrderMark", "\xEF\xBB\xBF[AppConfig]\nk=1\n", "k", "AppConfig", "1"},
    {"ByteOrderMarkBeforeAKey", "\xEF\xBB\xBFk=1\n", "k", "", "1"},
    {"CarriageReturnsAlone", "[A]\rx=0\rk=1\r", "k", "A", "1"},
    {"MixedLineEnds", "[A]\r\nx=0\rk=1\n", "k", "A", "1"},
    {"PresentButEmpty", "[A]\nk=\n", "k", "A", ""},
    // A plain line is no section and no key, not even the empty ones.
    {"PlainLineMatchesNothing", "junk\n", "", "", ""},
    {"PlainLineKeepsTheSection", "[A]\njunk\nk=1\n", "k", "A", "1"},
    {"NulBytesAreOrdinary", std::string("[A]\nk=a\0b\n", 10), "k", "A", std::string("a\0b", 3)},
};

INSTANTIATE_TEST_SUITE_P(Rules, ReadValueTest, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ParseCase {
    const char* name;
    std::string file;
    // Listed in the order entries, comments after the last entry, byte-order mark, line end. Rows
    // that leave out the last two expect no mark and a line feed.
    IniRecordList expected;
};

class ParseRecordsTest : public testing::TestWithParam<ParseCase> { };

TEST_P(ParseRecordsTest, BuildsTheEntries)
{
    EXPECT_EQ(CIniStore::ParseRecords(GetParam().file), GetParam().expected);
}

// Comment lines are trimmed and collected for the next entry, each ended by a line feed even when
// the file uses CR, as "# c\n" shows; the file's own line end is kept once for the whole list. In
// "##[A]" the first "#" is the marker and the second is dropped as if it were the bracket, which
// leaves "[A".
const ParseCase kParseCases[] = {
    {"Empty", "", {}},
    {"CommentsGoWithTheNextEntryTrimmed",
     "  ; one\n# two\n[A]\nk=v\n",
     {{Section("A", ' ', "; one\n# two\n"), Key("A", "k", "v")}, ""}},
    {"MarkersOfCommentedEntries",
     "#[A]\n;k=v\n# [B]\n",
     {{Section("A", '#'), Key("A", "k", "v", ';'), Section("B", '#')}, ""}},
    {"CommentsAfterTheLastEntryAreKept", "[A]\n# end\n;x\n", {{Section("A")}, "# end\n;x\n"}},
    {"OnlyComments", "# a\n", {{}, "# a\n"}},
    {"PlainLinesAtTheirPlace",
     "[A]\n  some text \n# c\nmore\nk=1\n",
     {{Section("A"), Plain("some text"), Plain("more", "# c\n"), Key("A", "k", "1")}, ""}},
    {"BracketedLineWithEqualsIsOneEntry", "[a=b]\nc=d\n", {{Key("a=b", "a", "b"), Key("a=b", "c", "d")}, ""}},
    {"EmptyKey", "[A]\n=v\n", {{Section("A"), Key("A", "", "v")}, ""}},
    {"DoubledMarker", "##[A]\n", {{Section("[A", '#')}, ""}},
    {"ByteOrderMarkIsKept", "\xEF\xBB\xBF[A]\n", {{Section("A")}, "", true}},
    // Only a mark at the very start is one.
    {"ByteOrderMarkInsideIsText",
     "[A]\n\xEF\xBB\xBFk=1\n",
     {{Section("A"), Key("A", "\xEF\xBB\xBFk", "1")}, ""}},
    {"CarriageReturnLineEnds",
     "# c\r[A]\rk=1\r",
     {{Section("A", ' ', "# c\n"), Key("A", "k", "1")}, "", false, IniLineEnd::kCr}},
    {"CarriageReturnLineFeedLineEnds",
     "[A]\r\nk=1\r\n",
     {{Section("A"), Key("A", "k", "1")}, "", false, IniLineEnd::kCrLf}},
    // The first line end is the file's.
    {"FirstLineEndCounts",
     "\r\n[A]\nk=1\r",
     {{Section("A"), Key("A", "k", "1")}, "", false, IniLineEnd::kCrLf}},
    {"NoLineLeftMeansLineFeed", "\r\r", {{}, ""}},
};

INSTANTIATE_TEST_SUITE_P(Rules, ParseRecordsTest, testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TrimText, RemovesOnlySpaceTabLineFeedAndCarriageReturn)
{
    EXPECT_EQ(CIniStore::TrimText(" \t\r\n a b \n\r\t "), "a b");
    EXPECT_EQ(CIniStore::TrimText(" \t\r\n"), "");
    EXPECT_EQ(CIniStore::TrimText(""), "");
    // Vertical tab and form feed stay, although isspace counts them as white space; this is why
    // the standard library's test cannot stand in for the store's own four characters.
    EXPECT_EQ(CIniStore::TrimText("\va\f"), "\va\f");
}

// --- Writing -------------------------------------------------------------------------------

struct WriteCase {
    const char* name;
    std::string before;
    std::string key;
    std::string value;
    std::string section;
    std::string after;
};

class WriteValueTest : public IniFile, public testing::WithParamInterface<WriteCase> { };

// Checks three things for each row: that the write reports success, the exact bytes, and that the
// folder holds no other file afterwards.
TEST_P(WriteValueTest, RewritesTheFileAsExpected)
{
    Write(GetParam().before);
    EXPECT_TRUE(CIniStore::WriteValue(GetParam().key, GetParam().value, GetParam().section, Name()));
    EXPECT_EQ(Contents(), GetParam().after);
    EXPECT_EQ(Listing(), std::vector<std::string>{"configImage.ini"});
}

// A write formats the whole file anew. Each entry starts with its marker, so live lines gain a
// space and commented-out ones keep "#", while plain text and comments get no marker. A new key
// goes below the first entry of its section, even when that entry is itself a key: "a=1, b=2" plus
// c becomes a, c, b. A new section goes after the last entry but before the trailing comments.
const WriteCase kWriteCases[] = {
    {"ChangesTheValueOnly", "[AppConfig]\nk=1\nother=2\n", "k", "9", "AppConfig",
     " [AppConfig]\n k=9\n other=2\n"},
    {"NewKeyGoesDirectlyUnderTheSectionLine", "[AppConfig]\na=1\nb=2\n", "c", "3", "AppConfig",
     " [AppConfig]\n c=3\n a=1\n b=2\n"},
    {"MissingSectionIsAppended", "[Other]\na=1\n", "k", "v", "AppConfig",
     " [Other]\n a=1\n [AppConfig]\n k=v\n"},
    {"EmptyFileGetsSectionAndKey", "", "k", "v", "AppConfig", " [AppConfig]\n k=v\n"},
    {"OnlyTheFirstOfTwoEqualKeysChanges", "[A]\nk=1\nk=2\n", "k", "9", "A", " [A]\n k=9\n k=2\n"},
    {"CommentedOutKeyIsChangedAndKeepsItsMarker", "[AppConfig]\n#VideoDir=old\nVideoDir=live\n", "VideoDir",
     "new", "AppConfig", " [AppConfig]\n#VideoDir=new\n VideoDir=live\n"},
    {"KeyWithSpaceBeforeEqualsIsAnotherKey", "[A]\nk =1\n", "k", "2", "A", " [A]\n k=2\n k =1\n"},
    {"CommentsComeBackTrimmedBeforeTheirEntry", "  ; note\n\t# more\n[A]\n", "k", "v", "A",
     "; note\n# more\n [A]\n k=v\n"},
    {"BlankLinesAreDropped", "\n[A]\n\n\nk=1\n\n", "k", "2", "A", " [A]\n k=2\n"},
    {"KeyBeforeAnySectionAnchorsTheEmptySection", "a=1\nb=2\n", "c", "3", "", " a=1\n c=3\n b=2\n"},
    {"AnchorIsTheFirstEntryOfTheSection", "[A]\n[B]\n[A]\nx=1\n", "k", "v", "A",
     " [A]\n k=v\n [B]\n [A]\n x=1\n"},
    {"EmptyValue", "[A]\nk=1\n", "k", "", "A", " [A]\n k=\n"},
    {"LastLineWithoutLineFeedIsKept", "[A]\nk=1\nlast=2", "k", "9", "A", " [A]\n k=9\n last=2\n"},
    {"CommentsAfterTheLastEntryStayAtTheEnd", "[A]\nk=1\n# trailing\n", "n", "2", "B",
     " [A]\n k=1\n [B]\n n=2\n# trailing\n"},
    {"PlainLineComesBackAtItsPlace", "[A]\n  just text  \nk=1\n", "k", "2", "A", " [A]\njust text\n k=2\n"},
    {"PlainLineAfterCommentsKeepsThem", "[A]\n# c\ntext\nk=1\n", "k", "2", "A", " [A]\n# c\ntext\n k=2\n"},
    {"EmptyKeyLineKeepsItsValue", "[A]\n=v\n", "k", "1", "A", " [A]\n k=1\n =v\n"},
    {"BracketedLineWithEqualsStaysASection", "[a=b]\nc=d\n", "k", "1", "X", " [a=b]\n c=d\n [X]\n k=1\n"},
    // Files from other editors keep their form and every line.
    {"ByteOrderMarkStays", "\xEF\xBB\xBF[AppConfig]\nk=1\n", "k", "2", "AppConfig",
     "\xEF\xBB\xBF [AppConfig]\n k=2\n"},
    {"CarriageReturnsAloneStay", "; note\r[A]\rk=1\rother=2\r# end\r", "n", "3", "A",
     "; note\r [A]\r n=3\r k=1\r other=2\r# end\r"},
    {"CarriageReturnLineFeedsStay", "[A]\r\nk=1\r\n", "k", "2", "A", " [A]\r\n k=2\r\n"},
    // Text that only looks like a mark: it must not turn into one.
    {"MarkBytesAfterASpaceStayText", " \xEF\xBB\xBFtext\n[A]\n", "k", "v", "A",
     " \xEF\xBB\xBFtext\n [A]\n k=v\n"},
};

INSTANTIATE_TEST_SUITE_P(Rules, WriteValueTest, testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each row breaks one rule in the key, the value or the section; the other texts are acceptable by
// themselves, so the refusal can be traced to that rule.
struct RefusedCase {
    const char* name;
    std::string key;
    std::string value;
    std::string section;
};

class RefusedWriteTest : public IniFile, public testing::WithParamInterface<RefusedCase> { };

TEST_P(RefusedWriteTest, LeavesTheFileAsItWas)
{
    // Written without the leading space that the store would add, so even a rewrite with no change
    // of value would show up in the comparison.
    const std::string before = "[AppConfig]\nk=1\n";
    Write(before);
    EXPECT_FALSE(CIniStore::WriteValue(GetParam().key, GetParam().value, GetParam().section, Name()));
    EXPECT_EQ(Contents(), before);
}

// Texts that the file could not give back as they were written.
const RefusedCase kRefusedCases[] = {
    {"EmptyKey", "", "v", "AppConfig"},                      // would read back as a section line
    {"LineFeedInValue", "k", "a\n[Other]", "AppConfig"},      // would add a section
    {"LineFeedInKey", "k\nx", "v", "AppConfig"},
    {"LineFeedInSection", "k", "v", "App\nConfig"},
    {"BracketInValue", "k", "/photos [old]/", "AppConfig"},  // would start a section
    {"BracketInKey", "[k", "v", "AppConfig"},
    {"EqualsInKey", "a=b", "v", "AppConfig"},                // would split elsewhere
    {"ClosingBracketInSection", "k", "v", "App]Config"},
    {"EqualsInSection", "k", "v", "a=b"},                    // the section line would be a key too
    {"KeyStartsWithSpace", " k", "v", "AppConfig"},          // trimmed away when read
    {"KeyStartsWithComment", "#k", "v", "AppConfig"},        // read as a commented-out key
    {"ValueEndsWithSpace", "k", "v ", "AppConfig"},
    {"ValueEndsWithCarriageReturn", "k", "v\r", "AppConfig"},
    {"CarriageReturnInValue", "k", "a\rb", "AppConfig"},    // would end the line
};

INSTANTIATE_TEST_SUITE_P(Texts, RefusedWriteTest, testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SetValue, AcceptsTextsThatReadBack)
{
    // These sit just inside the rules. Lines are trimmed only at their ends, so "k " and " v" meet
    // at the "=" as "k = v" and survive. A "]" does no harm in a key or a value, since a "[" is
    // what makes a section, and the section "[A" is written with its own bracket in front.
    for (const auto& [key, value, section] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"k ", " v", " A "}, {"k]", "a]b=c", "[A"}, {"k#", "#", ""}, {"k", "", "A"}}) {
        IniRecordList list;
        ASSERT_TRUE(CIniStore::SetValue(list, key, value, section)) << key;
        const IniRecordList reread = CIniStore::ParseRecords(CIniStore::FormatRecords(list));
        // Compares the complete lists, so a changed marker, comment or section name counts as a
        // failure as well as a changed value.
        EXPECT_EQ(reread, list) << CIniStore::FormatRecords(list);
    }
}

// --- Files that cannot be read or replaced -------------------------------------------------

TEST_F(IniFile, MissingFileReadsEmptyAndIsNeverCreated)
{
    // Reading, writing and looking all leave the folder empty; a file that is not there stays that
    // way until SaveRecords is called.
    EXPECT_EQ(CIniStore::ReadValue("k", "A", Name()), "");
    EXPECT_FALSE(CIniStore::WriteValue("k", "v", "A", Name()));
    EXPECT_TRUE(Listing().empty());
    // Both queries answer true when there is no file to look in, so true alone does not show that
    // the entry exists.
    EXPECT_TRUE(CIniStore::SectionExists("A", Name()));
    EXPECT_TRUE(CIniStore::KeyExists("k", "A", Name()));
    // Starts with an entry in the list to show that a failed load leaves the caller's records as
    // they were.
    IniRecordList list{{Section("kept")}, ""};
    EXPECT_FALSE(CIniStore::LoadRecords(Name(), list));
    EXPECT_EQ(list.m_arrRecords.size(), 1u);
}

TEST_F(IniFile, SectionAndKeyExistence)
{
    // The commented-out key counts as present, as it does for reading. Section B holds just a
    // plain line, which is neither a key of B nor a match for two empty names.
    Write("[A]\n#k=1\n[B]\njunk\n");
    EXPECT_TRUE(CIniStore::SectionExists("A", Name()));
    EXPECT_TRUE(CIniStore::SectionExists("B", Name()));
    EXPECT_FALSE(CIniStore::SectionExists("a", Name()));
    EXPECT_FALSE(CIniStore::SectionExists("", Name()));
    EXPECT_TRUE(CIniStore::KeyExists("k", "A", Name()));
    EXPECT_FALSE(CIniStore::KeyExists("k", "B", Name()));
    EXPECT_FALSE(CIniStore::KeyExists("", "", Name()));
}

TEST_F(IniFile, FolderFifoAndOversizedFileAreNotRead)
{
    // A folder under the file's name stands for a path that exists but is not a regular file; it
    // must be neither read nor replaced.
    fs::create_directory(Name());
    EXPECT_EQ(CIniStore::ReadValue("k", "A", Name()), "");
    EXPECT_FALSE(CIniStore::WriteValue("k", "v", "A", Name()));
    EXPECT_TRUE(fs::is_directory(Name()));
    // Frees the name, since the next part puts another kind of file in its place.
    fs::remove(Name());

    // Opening a FIFO that nobody writes must not block.
    ASSERT_EQ(mkfifo(Name().c_str(), 0600), 0);
    EXPECT_EQ(CIniStore::ReadValue("k", "A", Name()), "");
    EXPECT_FALSE(CIniStore::WriteValue("k", "v", "A", Name()));
    EXPECT_TRUE(fs::is_fifo(Name()));
    fs::remove(Name());

    Write("[A]\nk=1\n");
    // Growing the file appends zero bytes, so its start is still a good section and key. The size,
    // one byte over the limit, is what makes it unreadable.
    fs::resize_file(Name(), CIniStore::kMaxFileSize + 1);
    EXPECT_EQ(CIniStore::ReadValue("k", "A", Name()), "");
    EXPECT_FALSE(CIniStore::WriteValue("k", "v", "A", Name()));
    EXPECT_EQ(fs::file_size(Name()), static_cast<uintmax_t>(CIniStore::kMaxFileSize + 1));
}

TEST_F(IniFile, ReplacementKeepsPermissionsAndLeavesNoTemporaryFile)
{
    Write("[A]\nk=1\n");
    // Mode 0640 differs from the 0600 of a typical temporary file, so the check fails if the
    // replacement does not take over the old file's permissions.
    fs::permissions(Name(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(CIniStore::WriteValue("k", "2", "A", Name()));
    EXPECT_EQ(fs::status(Name()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Contents(), " [A]\n k=2\n");
    EXPECT_EQ(Listing(), std::vector<std::string>{"configImage.ini"});
}

TEST_F(IniFile, SymbolicLinkStaysALinkAndItsTargetChanges)
{
    const std::string target = (m_dir / "real.ini").string();
    WriteFile(target, "[A]\nk=1\n");
    // The link text is relative and is resolved from the folder of the link, not from the working
    // folder of the test.
    fs::create_symlink("real.ini", Name());
    ASSERT_TRUE(CIniStore::WriteValue("k", "2", "A", Name()));
    // Renaming a new file onto the link's own name would destroy the link, so the store has to
    // replace the file that it points to.
    EXPECT_TRUE(fs::is_symlink(Name()));
    EXPECT_EQ(ReadFile(target), " [A]\n k=2\n");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"configImage.ini", "real.ini"}));
}

TEST_F(IniFile, UnwritableFileOrFolderKeepsTheFile)
{
    // Root may write whatever the mode bits say, so neither refusal below could happen.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    const std::string before = "[A]\nk=1\n";
    Write(before);
    // The folder is still writable here. A rename needs just that, so a read-only file has to be
    // refused on purpose and not by the system.
    fs::permissions(Name(), fs::perms::owner_read);
    EXPECT_FALSE(CIniStore::WriteValue("k", "2", "A", Name()));
    EXPECT_EQ(Contents(), before);

    fs::permissions(Name(), fs::perms::owner_read | fs::perms::owner_write);
    // The other way round: the file may be written, but no new file can be made beside it. The old
    // one must stay whole without falling back to writing in place.
    fs::permissions(m_dir.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(CIniStore::WriteValue("k", "2", "A", Name()));
    // Write access comes back so that the temporary folder can be cleared. The check before this
    // line is an EXPECT and not an ASSERT, which would leave the test before the permissions are
    // restored.
    fs::permissions(m_dir.Path(), fs::perms::owner_all);
    EXPECT_EQ(Contents(), before);
    EXPECT_EQ(Listing(), std::vector<std::string>{"configImage.ini"});
}

// A write that fails half-way (here: the file size limit) must leave the old file whole.
TEST_F(IniFile, FailedWriteLeavesTheOldFileWhole)
{
    const std::string before = "[A]\nk=1\n";
    Write(before);
    IniRecordList list;
    ASSERT_TRUE(CIniStore::LoadRecords(Name(), list));
    // The new text is over 4096 bytes, far beyond the limit of 100 set below, so the write is
    // bound to fail partway.
    ASSERT_TRUE(CIniStore::SetValue(list, "k", std::string(4096, 'x'), "A"));

    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it turns
    // into an ordinary write error that SaveRecords can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Lowers just the soft limit; the hard one stays, because a process without privileges could
    // not raise that again.
    limited.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and checked after the limit and the handler are back, since both apply to
    // the whole process, including any output file of the test run.
    const bool savedOk = CIniStore::SaveRecords(Name(), list);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(savedOk);
    EXPECT_EQ(Contents(), before);
    EXPECT_EQ(Listing(), std::vector<std::string>{"configImage.ini"});
}

TEST_F(IniFile, SaveRecordsCreatesAMissingFile)
{
    IniRecordList list;
    ASSERT_TRUE(CIniStore::SetValue(list, "k", "v", "A"));
    // SaveRecords creates the file, which WriteValue refuses to do; a caller that must not create
    // one has to use the latter.
    ASSERT_TRUE(CIniStore::SaveRecords(Name(), list));
    EXPECT_EQ(Contents(), " [A]\n k=v\n");
    // A missing folder is not created along with the file, so the save fails.
    EXPECT_FALSE(CIniStore::SaveRecords((m_dir / "no-such-folder" / "x.ini").string(), list));
}

// --- Round trip ----------------------------------------------------------------------------

// Random files built from the pieces that the rules give meaning to.
std::string RandomFile(std::mt19937& random)
{
    // The line feed is listed three times to make lines short and many. Whole lines such as "[A]"
    // and "k=v" stand beside single characters, so both well-formed and broken lines come up.
    static const char* const kPieces[] = {"[", "]", "=", "#", ";", " ", "\t", "\r", "\n", "\n", "\n",
                                          "AppConfig", "k", "v", "[A]", "k=v", "# c", "text", "\xEF\xBB\xBF",
                                          "\0"};
    std::string file;
    // Gives 0 to 39 pieces, so the empty file is among the cases.
    const size_t pieces = random() % 40;
    for (size_t i = 0; i < pieces; ++i) {
        const char* piece = kPieces[random() % std::size(kPieces)];
        // The "\0" piece looks like an empty C string, so an empty piece is the sign for one NUL
        // byte, which the count constructor adds.
        file += *piece ? std::string(piece) : std::string(1, '\0');
    }
    return file;
}

TEST_F(IniFile, AnyFileReadWrittenAndReadAgainGivesTheSameEntries)
{
    // A fixed seed repeats the same files on each run, so a failure can be reproduced; the
    // standard fixes the output of this generator.
    std::mt19937 random(20261215);
    for (int i = 0; i < 100; ++i) {
        const std::string original = RandomFile(random);
        Write(original);
        IniRecordList first;
        ASSERT_TRUE(CIniStore::LoadRecords(Name(), first));
        ASSERT_TRUE(CIniStore::SaveRecords(Name(), first));
        // A new list for the second reading, so nothing left over from the first can make the two
        // agree.
        IniRecordList second;
        ASSERT_TRUE(CIniStore::LoadRecords(Name(), second));
        // Compares entries and not bytes, because the first save trims lines, drops blank ones and
        // adds markers. What must not change is what the file says; the message prints the
        // original with its control characters visible.
        ASSERT_EQ(second, first) << testing::PrintToString(original);
    }
}

TEST(IniRoundTrip, WrittenValuesReadBackAndNothingElseChanges)
{
    std::mt19937 random(7);
    // A mix of texts that are fine everywhere and texts that some position refuses: "" and "#"
    // cannot be keys, yet both may be values.
    const std::string texts[] = {"", "k", "AppConfig", "A", " v", "a]b", "x y", "#"};
    for (int i = 0; i < 3000; ++i) {
        IniRecordList list = CIniStore::ParseRecords(RandomFile(random));
        const std::string& key = texts[random() % std::size(texts)];
        const std::string& value = texts[random() % std::size(texts)];
        const std::string& section = texts[random() % std::size(texts)];
        // Refused combinations are passed over; the test is about what the store accepts.
        if (!CIniStore::SetValue(list, key, value, section))
            continue;
        const IniRecordList reread = CIniStore::ParseRecords(CIniStore::FormatRecords(list));
        // The expected side is the list after SetValue, so this shows at once that the new value
        // reads back and that the random entries around it were not joined, split or moved.
        ASSERT_EQ(reread, list) << CIniStore::FormatRecords(list);
    }
}

// Writing several values in one pass gives the bytes that one SetValue per value would.
TEST(IniRoundTrip, WriteValuesMatchesOneSetValuePerPair)
{
    std::mt19937 random(1216);
    // "v\r" is refused as a value and "" as a key, so a batch can mix pairs that are taken with
    // pairs that are not.
    const std::string texts[] = {"", "k", "AppConfig", "A", " v", "a]b", "x y", "#", "v\r"};
    for (int i = 0; i < 2000; ++i) {
        const std::string file = RandomFile(random);
        const std::string& section = texts[random() % std::size(texts)];
        // Gives 0 to 3 pairs; the empty batch is a case of its own.
        std::vector<std::pair<std::string, std::string>> values(random() % 4);
        for (auto& [key, value] : values) {
            key = texts[random() % std::size(texts)];
            value = texts[random() % std::size(texts)];
        }
        IniRecordList list = CIniStore::ParseRecords(file);
        // The result is ignored on purpose: a refused pair is skipped and the ones after it still
        // count, and WriteValues has to treat its batch in the same way.
        for (const auto& [key, value] : values)
            CIniStore::SetValue(list, key, value, section);

        testing_support::FakeFileStore store;
        store.m_files["/f.ini"] = file;
        // Must be true even when pairs were refused or the batch is empty, so the result does not
        // tell a caller that each value was stored.
        ASSERT_TRUE(CIniStore::WriteValues("/f.ini", section, values, store));
        // Holds for an empty batch too, where the file still comes out in the store's own form,
        // for instance "[A]" with a space in front.
        ASSERT_EQ(store.m_files["/f.ini"], CIniStore::FormatRecords(list)) << testing::PrintToString(file);
    }
}

TEST(IniRoundTrip, WriteValuesNeverCreatesAFile)
{
    testing_support::FakeFileStore store;
    // The fake store starts with no files; a refused write must leave no entry in it and count no
    // replacement, unlike SaveRecords on a missing file.
    EXPECT_FALSE(CIniStore::WriteValues("/missing.ini", "A", {{"k", "v"}}, store));
    EXPECT_TRUE(store.m_files.empty());
    EXPECT_TRUE(store.m_replacements.empty());
}

}  // namespace
