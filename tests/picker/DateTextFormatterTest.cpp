#include "picker/DateTextFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using handheld::COleDateTime;

namespace {

COleDateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    handheld::CalendarFields fields;
    fields.year = year;
    fields.month = month;
    fields.day = day;
    fields.hour = hour;
    fields.minute = minute;
    fields.second = second;
    const COleDateTime date = COleDateTime::FromFields(fields);
    EXPECT_TRUE(date.IsValid()) << year << "-" << month << "-" << day;
    return date;
}

std::wstring FormatAt(const COleDateTime& date, std::wstring_view picture)
{
    DateTextFormatter formatter(handheld::EnglishLocaleTexts());
    formatter.SetDate(date);
    formatter.Format(picture);
    return formatter.GetOutput();
}

struct PictureCase {
    const wchar_t* picture;
    const wchar_t* expected;
};

std::ostream& operator<<(std::ostream& out, const PictureCase& c)
{
    return out << testing::PrintToString(std::wstring(c.picture));
}

// Thursday 5 March 2009, 13:07:09, the 64th day of the year.
class ReferenceDatePictures : public testing::TestWithParam<PictureCase> { };

TEST_P(ReferenceDatePictures, Format)
{
    EXPECT_EQ(FormatAt(At(2009, 3, 5, 13, 7, 9), GetParam().picture), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(DateTextFormatter, ReferenceDatePictures, testing::Values(
    // Short-date pictures of common locales.
    PictureCase {L"M/d/yy", L"3/5/09"},
    PictureCase {L"dd.MM.yyyy", L"05.03.2009"},
    PictureCase {L"yyyy-MM-dd", L"2009-03-05"},
    PictureCase {L"y", L"2009"},
    // Names.
    PictureCase {L"dddd, MMMM d, yyyy", L"Thursday, March 5, 2009"},
    PictureCase {L"ddd MMM", L"Thu Mar"},
    // Counts without a text.
    PictureCase {L"ddddd", L"???"},
    PictureCase {L"yyy", L"???"},
    PictureCase {L"yyyyy", L"???"},
    PictureCase {L"MMMMM", L"???"},
    PictureCase {L"qq", L"???"},
    PictureCase {L"www", L"???"},
    PictureCase {L"hhh", L"???"},
    PictureCase {L"HHH", L"???"},
    PictureCase {L"mmm", L"???"},
    PictureCase {L"sss", L"???"},
    PictureCase {L"ttt", L"???"},
    // Times of day.
    PictureCase {L"h:mm tt", L"1:07 PM"},
    PictureCase {L"hh:mm:ss", L"01:07:09"},
    PictureCase {L"H:mm:ss t", L"13:07:09 P"},
    PictureCase {L"HH m s", L"13 7 9"},
    // Quarter, week and era.
    PictureCase {L"q", L"1"},
    PictureCase {L"w", L"10"},
    PictureCase {L"ww", L"10"},
    PictureCase {L"gg yyyy", L" 2009"},
    PictureCase {L"ggggggg", L""},
    // Quotes and literal text.
    PictureCase {L"'Date:' d", L"Date: 5"},
    PictureCase {L"d''M", L"53"},
    PictureCase {L"'dMy'", L"dMy"},
    PictureCase {L"yyyy. MM. dd.", L"2009. 03. 05."},
    PictureCase {L"'open d", L"open d"},        // an unclosed quote runs to the end
    PictureCase {L"d'x", L"5x"},
    PictureCase {L"ab'cd'ef", L"abcdef"},
    PictureCase {L"dMd", L"535"},               // each run is its own token
    PictureCase {L"D Y S T", L"D Y S T"},       // capitals other than M and H are literal
    PictureCase {L"abc", L"abc"},
    PictureCase {L"", L""}));

struct TimeCase {
    int hour;
    int minute;
    const wchar_t* picture;
    const wchar_t* expected;
};

TEST(DateTextFormatter, TwelveHourClockAndDesignators)
{
    const TimeCase cases[] = {
        {0, 7, L"h:mm tt", L"0:07 AM"},    // midnight keeps the hour 0
        {12, 7, L"h:mm tt", L"12:07 PM"},  // noon keeps 12 and is after noon
        {11, 59, L"hh:mm t", L"11:59 A"},
        {23, 0, L"hh tt", L"11 PM"},
        {9, 5, L"H:m", L"9:5"},
    };
    for (const TimeCase& c : cases) {
        EXPECT_EQ(FormatAt(At(2009, 3, 5, c.hour, c.minute), c.picture), c.expected)
            << c.hour << ":" << c.minute;
    }
}

TEST(DateTextFormatter, DesignatorsComeFromTheNames)
{
    handheld::LocaleTexts texts = handheld::EnglishLocaleTexts();
    texts.am = L"vorm.";
    texts.pm = L"";
    DateTextFormatter formatter(texts);
    formatter.SetDate(At(2009, 3, 5, 9));
    formatter.Format(L"tt|t");
    EXPECT_EQ(formatter.GetOutput(), L"vorm.|v");
    formatter.SetDate(At(2009, 3, 5, 21));
    formatter.Format(L"[tt|t]");
    EXPECT_EQ(formatter.GetOutput(), L"[|]");
}

TEST(DateTextFormatter, NamesFollowWeekdayAndMonth)
{
    handheld::LocaleTexts texts;
    for (int i = 0; i < 7; ++i) {
        texts.dayNames[i] = L"day" + std::to_wstring(i + 1);
        texts.abbrevDayNames[i] = L"d" + std::to_wstring(i + 1);
    }
    for (int i = 0; i < 12; ++i) {
        texts.monthNames[i] = L"month" + std::to_wstring(i + 1);
        texts.abbrevMonthNames[i] = L"m" + std::to_wstring(i + 1);
    }
    DateTextFormatter formatter(texts);
    // 1 March 2009 was a Sunday: it takes the seventh name, Monday the first.
    const wchar_t* expected[] = {L"day7 d7", L"day1 d1", L"day2 d2", L"day3 d3", L"day4 d4", L"day5 d5", L"day6 d6"};
    for (int i = 0; i < 7; ++i) {
        formatter.SetDate(At(2009, 3, 1 + i));
        formatter.Format(L"dddd ddd");
        EXPECT_EQ(formatter.GetOutput(), expected[i]);
    }
    for (int month = 1; month <= 12; ++month) {
        formatter.SetDate(At(2009, month, 15));
        formatter.Format(L"MMMM MMM");
        EXPECT_EQ(formatter.GetOutput(), L"month" + std::to_wstring(month) + L" m" + std::to_wstring(month));
    }
}

TEST(DateTextFormatter, DateThatIsNotValid)
{
    const PictureCase cases[] = {
        {L"M/d/yy", L"-1/-1/-1"},
        {L"dd.MM.yyyy", L"-1.-1.-001"},
        {L"y", L"-1"},
        {L"h:mm:ss tt", L"-1:-1:-1 AM"},  // before noon
        {L"HH t", L"-1 A"},
        {L"q", L"1"},                      // (-1 - 1) / 3 + 1, truncated toward zero
        {L"w ww", L"-1 -1"},
        {L"dddd ddd MMMM MMM", L"??? ??? ??? ???"},
        {L"gg'x'", L"x"},
    };
    const COleDateTime notValid[] = {
        COleDateTime(39877.5, false),                              // marked not valid
        COleDateTime(1e12, true),                                  // far past year 9999
        COleDateTime(std::numeric_limits<double>::quiet_NaN(), true),
    };
    for (const COleDateTime& date : notValid) {
        DateTextFormatter formatter(handheld::EnglishLocaleTexts());
        formatter.SetDate(date);
        for (const PictureCase& c : cases) {
            formatter.Format(c.picture);
            EXPECT_EQ(formatter.GetOutput(), c.expected) << date.GetDays();
        }
    }
}

TEST(DateTextFormatter, ValidAgainAfterADateThatIsNotValid)
{
    DateTextFormatter formatter(handheld::EnglishLocaleTexts());
    formatter.Format(L"yyyy-MM-dd HH:mm:ss dddd");
    EXPECT_EQ(formatter.GetOutput(), L"1899-12-30 00:00:00 Saturday");  // the first date
    formatter.SetDate(COleDateTime(0.0, false));
    formatter.Format(L"yyyy");
    EXPECT_EQ(formatter.GetOutput(), L"-001");
    formatter.SetDate(At(2009, 3, 5));
    formatter.Format(L"yyyy ddd");
    EXPECT_EQ(formatter.GetOutput(), L"2009 Thu");
}

struct WeekCase {
    int year;
    int month;
    int day;
    const wchar_t* expected;  // "w ddd"
};

// Weeks start on Sunday and week 1 is the one that holds 1 January, whatever its weekday.
TEST(DateTextFormatter, WeekAroundTheTurnOfAYear)
{
    const WeekCase cases[] = {
        {2009, 1, 1, L"1 Thu"},
        {2009, 1, 3, L"1 Sat"},
        {2009, 1, 4, L"2 Sun"},
        {2009, 12, 31, L"53 Thu"},
        {2010, 1, 1, L"1 Fri"},   // a year that starts on a Friday
        {2010, 1, 2, L"1 Sat"},
        {2010, 1, 3, L"2 Sun"},
        {2011, 1, 1, L"1 Sat"},   // a year that starts on a Saturday
        {2011, 1, 2, L"2 Sun"},
        {2012, 1, 1, L"1 Sun"},   // a year that starts on a Sunday
        {2012, 1, 7, L"1 Sat"},
        {2012, 1, 8, L"2 Sun"},
        {2000, 12, 31, L"54 Sun"}, // a leap year from Saturday to Sunday spans 54 weeks
    };
    for (const WeekCase& c : cases) {
        EXPECT_EQ(FormatAt(At(c.year, c.month, c.day), L"w ddd"), c.expected)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(DateTextFormatter, LeapDay)
{
    EXPECT_EQ(FormatAt(At(2008, 2, 29, 23, 59, 59), L"dddd d MMMM yyyy w q HH:mm:ss"),
              L"Friday 29 February 2008 9 1 23:59:59");
    EXPECT_EQ(FormatAt(At(2000, 2, 29), L"yyyy-MM-dd ddd"), L"2000-02-29 Tue");
    EXPECT_EQ(FormatAt(At(2008, 3, 1), L"ddd w"), L"Sat 9");
}

// A formatted text holds at most 255 characters and a literal run at most 127; the rest is dropped.
TEST(DateTextFormatter, LongPicturesAreCutAtTheLimits)
{
    const COleDateTime date = At(2009, 3, 5, 13, 7, 9);

    std::wstring manyTokens;
    for (int i = 0; i < 60; ++i)
        manyTokens += L"yyyy-";  // 300 characters of output
    std::wstring expected;
    for (int i = 0; i < 60; ++i)
        expected += L"2009-";
    EXPECT_EQ(FormatAt(date, manyTokens), expected.substr(0, DateTextFormatter::kMaxOutput));

    // A name that would cross the limit is cut in the middle.
    const std::wstring nearlyFull(250, L'.');
    std::wstring picture;
    for (int i = 0; i < 2; ++i)
        picture += L"'" + nearlyFull.substr(0, 125) + L"'";
    EXPECT_EQ(FormatAt(date, picture + L"dddd"), nearlyFull + L"Thurs");

    // Literal runs: the 128th character on is dropped until the run is appended.
    const std::wstring longRun(200, L'x');
    EXPECT_EQ(FormatAt(date, longRun), longRun.substr(0, DateTextFormatter::kMaxLiteral));
    EXPECT_EQ(FormatAt(date, longRun + L"d" + std::wstring(10, L'z')),
              longRun.substr(0, DateTextFormatter::kMaxLiteral) + L"5" + std::wstring(10, L'z'));
    EXPECT_EQ(FormatAt(date, L"'" + longRun + L"'d"), longRun.substr(0, DateTextFormatter::kMaxLiteral) + L"5");

    // A run of a million letters is one token.
    EXPECT_EQ(FormatAt(date, std::wstring(1'000'000, L'd')), L"???");
}

TEST(DateTextFormatter, EachFormatStartsAfresh)
{
    DateTextFormatter formatter(handheld::EnglishLocaleTexts());
    formatter.SetDate(At(2009, 3, 5));
    formatter.Format(L"'unclosed dd");
    formatter.Format(L"dd");
    EXPECT_EQ(formatter.GetOutput(), L"05");
    formatter.Format(L"");
    EXPECT_EQ(formatter.GetOutput(), L"");
}

}  // namespace
