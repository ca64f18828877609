#include "picker/DateTextFormatter.h"
#include "handheld/LocaleTexts.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

struct TranslationCase {
    const wchar_t* format;
    const wchar_t* picture;
};

TEST(DatePictureFromStrftime, Translates)
{
    const TranslationCase cases[] = {
        {L"%m/%d/%y", L"MM/dd/yy"},            // C, en_US
        {L"%d.%m.%Y", L"dd.MM.yyyy"},          // de_DE
        {L"%F", L"yyyy-MM-dd"},                // sv_SE
        {L"%D", L"MM/dd/yy"},
        {L"%d/%m/%Y", L"dd/MM/yyyy"},          // en_GB
        {L"%e.%m.%Y", L"d.MM.yyyy"},           // day padded with a space: no padding
        {L"%-d.%-m.%Y", L"d.M.yyyy"},          // glibc's flags for no padding
        {L"%_m/%_d/%-y", L"M/d/yy"},           // there is no one-digit year
        {L"%Y\u5e74%m\u6708%d\u65e5", L"yyyy\u5e74MM\u6708dd\u65e5"},  // ja_JP: no letters to quote
        {L"%d de %B de %Y", L"dd' de 'MMMM' de 'yyyy"},                // letters of the picture are quoted
        {L"%A, %e %b", L"dddd, d MMM"},
        {L"%Ey %Od/%Om", L"yy dd/MM"},         // alternative era and digits
        {L"%d%d", L"dd''dd"},                  // two runs of one letter stay apart
        {L"%H:%M:%S %p", L"HH:mm:ss tt"},
        {L"%T %R %r", L"HH:mm:ss HH:mm hh:mm:ss tt"},
        {L"%C%y", L"yy"},                      // no century token: left out
        {L"%j %U", L" "},                      // nor day of the year and week
        {L"100%%", L"100%"},
        {L"it's %d", L"'its 'dd"},             // no quoted quote: the quote is left out
        {L"%", L""},                           // a conversion cut short
        {L"%-", L""},
        {L"%10", L""},
        {L"", L""},
    };
    for (const TranslationCase& c : cases)
        EXPECT_EQ(handheld::DatePictureFromStrftime(c.format), c.picture) << testing::PrintToString(std::wstring(c.format));
}

// A translated picture prints what strftime prints in the C locale.
TEST(DatePictureFromStrftime, FormatsAsStrftimeDoes)
{
    const char* formats[] = {"%m/%d/%y", "%d.%m.%Y", "%F", "%D", "%A, %B %d, %Y", "%a %b %d", "%H:%M:%S",
                             "%I:%M %p", "%d de %B de %Y", "%Y-%m-%dT%H:%M", "Day %d of month %m"};
    const std::string saved = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "C");
    tm moment {};
    moment.tm_year = 109;
    moment.tm_mon = 2;
    moment.tm_mday = 5;
    moment.tm_hour = 13;
    moment.tm_min = 7;
    moment.tm_sec = 9;
    moment.tm_wday = 4;
    moment.tm_yday = 63;
    handheld::CalendarFields fields;
    fields.year = 2009;
    fields.month = 3;
    fields.day = 5;
    fields.hour = 13;
    fields.minute = 7;
    fields.second = 9;
    DateTextFormatter formatter(handheld::EnglishLocaleTexts());
    formatter.SetDate(handheld::COleDateTime::FromFields(fields));
    for (const char* format : formats) {
        char expected[128];
        const size_t length = std::strftime(expected, sizeof expected, format, &moment);
        const std::string narrow(format);
        formatter.Format(handheld::DatePictureFromStrftime(std::wstring(narrow.begin(), narrow.end())));
        EXPECT_EQ(formatter.GetOutput(), std::wstring(expected, expected + length)) << format;
    }
    std::setlocale(LC_TIME, saved.c_str());
}

// Sets the process locale and LOCPATH for one test and puts them back.
class LocaleTest : public testing::Test {
protected:

    // Compiles a locale from the system's sources into a folder of our own; false when the
    // sources or localedef are missing.
    bool MakeLocale(const std::string& source, const std::string& charset, const std::string& name)
    {
        const std::string command = "localedef -i " + source + " -f " + charset + " '"
                                    + (m_locales / name).string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return false;
        setenv("LOCPATH", m_locales.Path().c_str(), 1);
        return true;
    }

    testing_support::ScopedLocale m_locale{"C"};
    testing_support::ScopedEnvironmentVariable m_localePath{"LOCPATH", std::nullopt};
    testing_support::TempDir m_locales;
};

TEST_F(LocaleTest, TheCLocaleIsEnglish)
{
    for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
        ASSERT_TRUE(std::setlocale(LC_ALL, name)) << name;
        EXPECT_EQ(handheld::SystemLocaleTexts(), handheld::EnglishLocaleTexts()) << name;
        EXPECT_EQ(handheld::ShortDatePicture(), L"MM/dd/yy") << name;
    }
    DateTextFormatter formatter;
    formatter.Format(L"dddd MMMM tt");
    EXPECT_EQ(formatter.GetOutput(), L"Saturday December AM");
}

// Names decode in the character set of the time locale, whatever the character locale is.
TEST_F(LocaleTest, ReadsTheTimeLocaleInItsOwnCharacterSet)
{
    if (!MakeLocale("de_DE", "ISO-8859-1", "de_DE.ISO-8859-1"))
        GTEST_SKIP() << "cannot compile the de_DE locale here";
    ASSERT_TRUE(std::setlocale(LC_ALL, "C"));
    ASSERT_TRUE(std::setlocale(LC_TIME, "de_DE.ISO-8859-1"));

    const handheld::LocaleTexts texts = handheld::SystemLocaleTexts();
    EXPECT_EQ(texts.dayNames[0], L"Montag");
    EXPECT_EQ(texts.dayNames[6], L"Sonntag");
    EXPECT_EQ(texts.abbrevDayNames[3], L"Do");
    EXPECT_EQ(texts.monthNames[2], L"M\u00e4rz");
    EXPECT_EQ(texts.abbrevMonthNames[2], L"M\u00e4r");
    EXPECT_EQ(texts.am, L"");  // a 24-hour locale
    EXPECT_EQ(texts.pm, L"");
    EXPECT_EQ(handheld::ShortDatePicture(), L"dd.MM.yyyy");
}

TEST_F(LocaleTest, ReadsAUtf8Locale)
{
    if (!MakeLocale("ja_JP", "UTF-8", "ja_JP.UTF-8"))
        GTEST_SKIP() << "cannot compile the ja_JP locale here";
    ASSERT_TRUE(std::setlocale(LC_ALL, "ja_JP.UTF-8"));

    const handheld::LocaleTexts texts = handheld::SystemLocaleTexts();
    EXPECT_EQ(texts.abbrevDayNames[6], L"\u65e5");  // Sunday
    EXPECT_EQ(texts.am, L"\u5348\u524d");
    EXPECT_EQ(handheld::ShortDatePicture(), L"yyyy\u5e74MM\u6708dd\u65e5");
}

}  // namespace
