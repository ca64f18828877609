// Wide <-> multi-byte text: valid text as iconv converts it, any bytes back as they were.
#include "handheld/TextEncoding.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <random>

namespace {

// The character sets that take each of the conversion's paths: by hand (UTF-8, ASCII) and
// through iconv, single-byte and multi-byte.
const char* const kCharsets[] = {"UTF-8", "ANSI_X3.4-1968", "ISO-8859-1", "EUC-JP"};

struct BytesCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const BytesCase& c, std::ostream* out)
{
    *out << c.name;
}

const BytesCase kByteCases[] = {
    {"Ascii", "/home/me/p1.jpg"},
    {"ValidUtf8", "/caf\xc3\xa9/\xe6\xbc\xa2.jpg"},
    {"Latin1Name", "/caf\xe9/"},  // invalid UTF-8: a lone lead byte
    {"LoneContinuation", "a\x80z"},
    {"TruncatedSequenceAtTheEnd", "a\xe6\xbc"},
    {"OverlongSlash", "\xc0\xaf"},  // must not come back as "/"
    {"EncodedSurrogate", "\xed\xa0\x80"},
    {"AboveTheLastCodePoint", "\xf4\x90\x80\x80"},
    {"EncodesAReservedCodePoint", "\xee\xbe\x80\xee\xbf\xbf"},  // U+EF80 and U+EFFF, valid UTF-8
    {"EveryHighByte",
     [] {
         std::string all;
         for (int byte = 0x80; byte <= 0xFF; ++byte)
             all += static_cast<char>(byte);
         return all;
     }()},
    {"EucJpKanjiAndBrokenPair", "\xb4\xc1\xbb\xfa\xb4"},
};

class ByteRoundTrip : public testing::TestWithParam<BytesCase> { };

TEST_P(ByteRoundTrip, ComesBackByteForByteInEverySet)
{
    for (const char* charset : kCharsets) {
        const std::wstring wide = FromMultiByte(GetParam().bytes, charset);
        EXPECT_EQ(ToMultiByte(wide, charset), GetParam().bytes) << charset;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ByteRoundTrip, testing::ValuesIn(kByteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextEncoding, UndecodableBytesBecomeReservedCodePoints)
{
    EXPECT_EQ(FromMultiByte("caf\xe9", "UTF-8"), L"caf\uEFE9");
    EXPECT_EQ(FromMultiByte("caf\xe9", "ANSI_X3.4-1968"), L"caf\uEFE9");
    EXPECT_EQ(FromMultiByte("caf\xe9", "ISO-8859-1"), L"caf\u00e9");
    // The valid encoding of a reserved code point is escaped, so it cannot pose as a lone byte.
    EXPECT_EQ(FromMultiByte("\xee\xbe\x80", "UTF-8"), L"\uEFEE\uEFBE\uEF80");
    // A concatenation of names converts back to the concatenation of their bytes.
    EXPECT_EQ(
        ToMultiByte(FromMultiByte("/caf\xe9", "UTF-8") + L"/" + FromMultiByte("\xff.jpg", "UTF-8"), "UTF-8"),
        "/caf\xe9/\xff.jpg");
}

TEST(TextEncoding, CharacterTheSetLacksBecomesAQuestionMark)
{
    EXPECT_EQ(ToMultiByte(L"caf\u00e9 \u6f22", "ANSI_X3.4-1968"), "caf? ?");
    EXPECT_EQ(ToMultiByte(L"caf\u00e9 \u6f22", "ISO-8859-1"), "caf\xe9 ?");
    EXPECT_EQ(ToMultiByte(L"\u0e01", "EUC-JP"), "?");  // Thai
    // Wide values that are no character at all.
    EXPECT_EQ(ToMultiByte(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'}, "UTF-8"), "a?b");
    EXPECT_EQ(ToMultiByte(std::wstring{static_cast<wchar_t>(0x110000)}, "UTF-8"), "?");
    // An escaped byte is that byte in any set, also where the set lacks the character it spells.
    EXPECT_EQ(ToMultiByte(L"\uEFE9", "ANSI_X3.4-1968"), "\xe9");
}

TEST(TextEncoding, UnknownSetConvertsNothing)
{
    EXPECT_EQ(ToMultiByte(L"abc", "NO-SUCH-SET"), "");
    EXPECT_EQ(FromMultiByte("abc", "NO-SUCH-SET"), L"");
    EXPECT_EQ(ToMultiByte(L"", "UTF-8"), "");
    EXPECT_EQ(FromMultiByte("", "UTF-8"), L"");
}

// What iconv itself makes of valid text, the conversion that the program used throughout.
std::string IconvBytes(const std::wstring& text, const char* to)
{
    iconv_t converter = iconv_open(to, "WCHAR_T");
    std::string out(text.size() * 8 + 8, '\0');
    char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(text.data()));
    size_t inLeft = text.size() * sizeof(wchar_t);
    char* at = out.data();
    size_t outLeft = out.size();
    const bool ok = iconv(converter, &in, &inLeft, &at, &outLeft) != static_cast<size_t>(-1);
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    return ok ? out : "<iconv failed>";
}

// Valid text, away from the reserved range, converts exactly as iconv converts it.
TEST(TextEncoding, ValidTextConvertsAsIconvDoes)
{
    std::wstring text;
    for (wchar_t c = 1; c < 0x30000; c += (c < 0x3000 ? 1 : 37)) {
        if ((c >= 0xD800 && c <= 0xDFFF) || (c >= kEscapedByteBase + 0x80 && c <= kEscapedByteBase + 0xFF))
            continue;
        text += c;
    }
    text += static_cast<wchar_t>(0x10FFFF);
    const std::string utf8 = IconvBytes(text, "UTF-8");
    EXPECT_EQ(ToMultiByte(text, "UTF-8"), utf8);
    EXPECT_EQ(FromMultiByte(utf8, "UTF-8"), text);

    std::wstring latin1;
    for (wchar_t c = 1; c <= 0xFF; ++c)
        latin1 += c;
    EXPECT_EQ(ToMultiByte(latin1, "ISO-8859-1"), IconvBytes(latin1, "ISO-8859-1"));
    EXPECT_EQ(FromMultiByte(IconvBytes(latin1, "ISO-8859-1"), "ISO-8859-1"), latin1);
    EXPECT_EQ(ToMultiByte(latin1.substr(0, 0x7F), "ANSI_X3.4-1968"),
              IconvBytes(latin1.substr(0, 0x7F), "ASCII"));
    const std::wstring japanese = L"\u6f22\u5b57\u304b\u306a abc";
    EXPECT_EQ(ToMultiByte(japanese, "EUC-JP"), IconvBytes(japanese, "EUC-JP"));
    EXPECT_EQ(FromMultiByte(IconvBytes(japanese, "EUC-JP"), "EUC-JP"), japanese);
}

TEST(TextEncoding, RandomBytesComeBackInEverySet)
{
    std::mt19937 random(1216);
    for (int i = 0; i < 2000; ++i) {
        std::string bytes(random() % 12, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random() % 2 ? 0x80 + random() % 0x80 : random() % 0x100);
        for (const char* charset : kCharsets)
            ASSERT_EQ(ToMultiByte(FromMultiByte(bytes, charset), charset), bytes) << charset << " #" << i;
    }
}

TEST(TextEncoding, LocaleSetIsUsedWithoutAName)
{
    const testing_support::ScopedLocale locale("C");
    ASSERT_TRUE(locale.Applied());
    EXPECT_EQ(FromMultiByte("caf\xc3\xa9"), L"caf\uEFC3\uEFA9");
    EXPECT_EQ(ToMultiByte(L"caf\u00e9"), "caf?");
}

}  // namespace
