/*
 * Checks, row by row, that handheld::SafeDisplayText keeps visible text as it is, writes invisible
 * or direction-changing characters as <U+XXXX>, and writes bytes that are not valid UTF-8 as \xNN.
 * A table holds input and expected output, and one parameterized test runs once for each row.
 */
#include "handheld/DisplayText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DisplayCase {
    const char* name;
    // A std::string, not a C string, so that a row can hold a zero byte.
    std::string bytes;
    std::string shown;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of dumping
// the object's raw bytes.
void PrintTo(const DisplayCase& c, std::ostream* out)
{
    *out << c.name;
}

// E2 80 AE decodes to 0x2000 + 0x2E, hence <U+202E>. Some literals are split before a "b", which a
// \x escape would otherwise take as another hex digit.
const DisplayCase kCases[] = {
    {"PlainName", "IMG_0001-IMG_0004.jpg", "IMG_0001-IMG_0004.jpg"},
    // Letters of other scripts, emoji and markup characters are what they look like.
    {"OtherScripts", "caf\xc3\xa9 \xe6\xbc\xa2 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x8c\x84.jpg",
     "caf\xc3\xa9 \xe6\xbc\xa2 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x8c\x84.jpg"},
    {"Markup", "<img src=&#47;dev&#47;zero>.jpg", "<img src=&#47;dev&#47;zero>.jpg"},
    // A right-to-left override would show "gpj.exe" as "exe.jpg".
    {"RightToLeftOverride", "photo\xe2\x80\xaegpj.exe", "photo<U+202E>gpj.exe"},
    {"IsolatesAndMarks", "\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f", "<U+2066>x<U+2069><U+200F>"},
    {"ZeroWidthAndByteOrderMark", "a\xe2\x80\x8b" "b\xef\xbb\xbf", "a<U+200B>b<U+FEFF>"},
    {"LineAndParagraphSeparators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a<U+2028>b<U+2029>"},
    {"C0ControlsAndDelete", std::string("a\0b\tc\nd\x7f", 8), "a<U+0000>b<U+0009>c<U+000A>d<U+007F>"},
    {"C1Controls", "a\xc2\x80" "b\xc2\x9f", "a<U+0080>b<U+009F>"},
    {"TagCharacters", "a\xf3\xa0\x80\x81", "a<U+E0001>"},
    // Just outside the ranges: visible characters.
    {"NeighboursOfTheRanges", "\xc2\xa0\xe2\x80\xaf\xe2\x80\x90", "\xc2\xa0\xe2\x80\xaf\xe2\x80\x90"},
    // Bytes that are not UTF-8, each shown by its value.
    {"Latin1Byte", "caf\xe9.jpg", "caf\\xE9.jpg"},
    {"NoUtf8AtAll", "\xff\xfe-pano.jpg", "\\xFF\\xFE-pano.jpg"},
    {"TruncatedAtTheEnd", "a\xe6\xbc", "a\\xE6\\xBC"},
    {"OverlongSlash", "\xc0\xaf", "\\xC0\\xAF"},
    {"EncodedSurrogate", "\xed\xa0\x80", "\\xED\\xA0\\x80"},
    {"PastTheLastCodePoint", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
    {"Empty", "", ""},
};

class SafeDisplay : public testing::TestWithParam<DisplayCase> { };

TEST_P(SafeDisplay, ShowsWhatTheBytesSay)
{
    EXPECT_EQ(handheld::SafeDisplayText(GetParam().bytes), GetParam().shown);
}

// The names become part of the test names, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, SafeDisplay, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

}  // namespace
