/*
 * Checks the conversions between calendar fields, OLE day counts and file times. The first tests
 * take fields to a day count and back, at known dates, at the limits of the range and in a sweep
 * across it. The later ones turn POSIX times into 100 ns ticks since 1601, and those ticks into
 * local dates. The local results depend on the process-wide TZ variable, so these tests choose a
 * zone before they convert.
 */
#include "handheld/FileTime.h"
#include "handheld/OleDate.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

using handheld::CalendarFields;
using handheld::COleDateTime;
using handheld::FieldsFromOleDate;
using handheld::FileTime;
using handheld::OleDateFromFields;

namespace {

// Leaves weekday and dayOfYear at the defaults of CalendarFields; a test that checks them sets
// them itself.
CalendarFields Fields(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    CalendarFields fields;
    fields.year = year;
    fields.month = month;
    fields.day = day;
    fields.hour = hour;
    fields.minute = minute;
    fields.second = second;
    return fields;
}

// Weekdays count from 0 for Sunday, days of the year from 1 for 1 January.
struct KnownDate {
    CalendarFields fields;
    int weekday;
    int dayOfYear;
    // The whole part picks the day and the fraction's size gives the time after its midnight, also
    // for negative values: -1.25 is 29 December at 06:00, not 30 hours before the epoch.
    double days;
};

TEST(OleDate, KnownDates)
{
    const KnownDate cases[] = {
        {Fields(1899, 12, 30), 6, 364, 0.0},                           // the epoch, a Saturday
        {Fields(1899, 12, 31, 6), 0, 365, 1.25},
        {Fields(1900, 1, 1), 1, 1, 2.0},
        {Fields(1899, 12, 29, 6), 5, 363, -1.25},                      // the time counts forward before the epoch
        {Fields(1800, 1, 1, 12), 3, 1, -36522.5},
        {Fields(1601, 1, 1), 1, 1, -109205.0},                         // the first file time
        {Fields(2009, 3, 5, 13, 7, 9), 4, 64, 39877.0 + 47229.0 / 86400},
        {Fields(2008, 12, 31), 3, 366, 39813.0},                       // the last day of a leap year
        {Fields(100, 1, 1), 5, 1, -657434.0},                          // the first day that can be encoded
        {Fields(9999, 12, 31, 23, 59, 59), 5, 365, 2958465.0 + 86399.0 / 86400},  // and the last second
    };
    for (const KnownDate& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fields.year << "-" << c.fields.month << "-" << c.fields.day);
        const auto days = OleDateFromFields(c.fields);
        ASSERT_TRUE(days);
        // 1e-9 of a day is under 0.1 ms, so an error of one second cannot pass.
        EXPECT_NEAR(*days, c.days, 1e-9);
        const auto back = FieldsFromOleDate(c.days);
        ASSERT_TRUE(back);
        // The weekday and day of the year are not part of the input; decoding has to work them out
        // from the day count.
        CalendarFields expected = c.fields;
        expected.weekday = c.weekday;
        expected.dayOfYear = c.dayOfYear;
        EXPECT_EQ(*back, expected);
    }
}

TEST(OleDate, FieldsThatCannotBeEncoded)
{
    // Fields out of range are refused, not carried over: 31 April does not turn into 1 May.
    const CalendarFields cases[] = {
        Fields(99, 12, 31),             // before year 100
        Fields(10000, 1, 1),            // after year 9999
        Fields(2009, 0, 1),
        Fields(2009, 13, 1),
        Fields(2009, 1, 0),
        Fields(2009, 4, 31),
        Fields(1900, 2, 29),            // 1900 was no leap year
        Fields(2100, 2, 29),
        Fields(2009, 2, 29),
        Fields(2009, 1, 1, 24),
        Fields(2009, 1, 1, -1),
        Fields(2009, 1, 1, 0, 60),
        Fields(2009, 1, 1, 0, 0, 60),   // a leap second
        Fields(2009, 1, 1, 0, 0, -1),
        Fields(std::numeric_limits<int>::min(), 1, 1),
    };
    for (const CalendarFields& fields : cases) {
        EXPECT_FALSE(OleDateFromFields(fields)) << fields.year << "-" << fields.month << "-" << fields.day << " "
                                                << fields.hour << ":" << fields.minute << ":" << fields.second;
        EXPECT_FALSE(COleDateTime::FromFields(fields).IsValid());
    }
    // Divisible by 400, so a leap year, unlike 1900 and 2100 above.
    EXPECT_TRUE(OleDateFromFields(Fields(2000, 2, 29)));
}

TEST(OleDate, DayCountsThatCannotBeDecoded)
{
    // The row just below 2958466 lies 0.00864 s before midnight, so the upper limit has to hold
    // after rounding too. The huge and non-finite values fit no integer type, and converting them
    // to one would be undefined.
    const double cases[] = {
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        -657435.0,                 // 31 December 99
        2958466.0,                 // 1 January 10000
        2958465.9999999,           // rounds to 1 January 10000
        1e300,
        -1e300,
    };
    for (const double days : cases)
        EXPECT_FALSE(FieldsFromOleDate(days)) << days;
}

TEST(OleDate, RoundsToTheNearestSecond)
{
    // Rounding up at the end of a day must carry into the date.
    EXPECT_EQ(FieldsFromOleDate(0.9999999), FieldsFromOleDate(1.0));
    // Both are noon on 30 December 1899, because day 0 has no sign of its own.
    EXPECT_EQ(FieldsFromOleDate(-0.5), FieldsFromOleDate(0.5));  // no negative zero day
    EXPECT_EQ(FieldsFromOleDate(-1.9999999), Fields(1899, 12, 30));  // 29th, 23:59:59.99, rounds up
    EXPECT_EQ(FieldsFromOleDate(1.0 + 1.4 / 86400)->second, 1);
    EXPECT_EQ(FieldsFromOleDate(1.0 + 1.6 / 86400)->second, 2);
}

// Every 13th day from year 100 to 9999, each at another time of day, goes there and back unchanged.
TEST(OleDate, FieldsGoThereAndBack)
{
    const auto first = static_cast<std::int64_t>(*OleDateFromFields(Fields(100, 1, 1)));
    const auto last = static_cast<std::int64_t>(*OleDateFromFields(Fields(9999, 12, 31)));
    int previousWeekday = -1;
    for (std::int64_t day = first; day <= last; day += 13) {
        // In C++ the remainder takes the sign of the dividend, hence the second step: day -1 gives
        // -7919, then 78481.
        const std::int64_t second = (day * 7919 % 86400 + 86400) % 86400;  // another time each day
        const double time = static_cast<double>(second) / 86400;
        // Before the epoch the time is subtracted, so that its size still counts forward from
        // midnight.
        const double days = static_cast<double>(day) + (day >= 0 ? time : -time);
        const auto fields = FieldsFromOleDate(days);
        ASSERT_TRUE(fields) << days;
        const auto again = OleDateFromFields(*fields);
        ASSERT_TRUE(again) << days;
        // Doubles near 2958465 are about 5e-10 apart, so the tolerance leaves room for rounding
        // yet stays below 1 ms.
        ASSERT_NEAR(*again, days, 1e-8) << days;
        ASSERT_EQ(FieldsFromOleDate(*again), fields) << days;
        if (previousWeekday >= 0) {
            // Thirteen days on is one weekday back, so a slip in the day count anywhere in the
            // sweep shows up here.
            ASSERT_EQ(fields->weekday, (previousWeekday + 13) % 7) << days;
        }
        previousWeekday = fields->weekday;
    }
}

TEST(OleDate, DateValue)
{
    const COleDateTime zero;
    ASSERT_TRUE(zero.GetFields());
    EXPECT_EQ(*zero.GetFields(), FieldsFromOleDate(0.0));
    EXPECT_FALSE(COleDateTime(39877.0, false).IsValid());
    EXPECT_FALSE(COleDateTime(39877.0, false).GetFields());
    // The flag cannot make a day count valid that lies outside the range.
    EXPECT_FALSE(COleDateTime(-1e7, true).IsValid());
    const COleDateTime made = COleDateTime::FromFields(Fields(2009, 3, 5));
    EXPECT_TRUE(made.IsValid());
    // Midnight is a whole number of days, which a double holds exactly, so no tolerance is needed.
    EXPECT_EQ(made.GetDays(), 39877.0);
}

// Ticks of a UTC calendar moment.
FileTime FileTimeAt(int year, int month, int day, int hour, int minute, int second, long ticks = 0)
{
    tm utc {};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    // timegm reads the fields as UTC whatever TZ says, so the moments do not shift with the zone
    // under test.
    return handheld::FileTimeFromTimespec(timespec {timegm(&utc), ticks * 100});
}

TEST(FileTime, FromPosixTimes)
{
    struct Case {
        timespec time;
        FileTime expected;
    };
    // Results saturate at 0 and at the largest FileTime instead of wrapping. Nanoseconds are
    // clamped to 0 through 999'999'999, so 2'000'000'000 adds 9'999'999 ticks, not two seconds.
    const Case cases[] = {
        {{0, 0}, 116'444'736'000'000'000u},                     // 1970-01-01
        {{0, 123'456'789}, 116'444'736'001'234'567u},           // ticks are whole 100 ns
        {{-11'644'473'600, 0}, 0},                              // 1601-01-01
        {{-11'644'473'601, 999'999'999}, 0},                    // before 1601
        {{std::numeric_limits<time_t>::max(), 0}, std::numeric_limits<FileTime>::max()},
        {{1'000'000'000, -5}, 126'444'736'000'000'000u},        // a malformed nanosecond count
        {{1'000'000'000, 2'000'000'000}, 126'444'736'009'999'999u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handheld::FileTimeFromTimespec(c.time), c.expected) << c.time.tv_sec << " " << c.time.tv_nsec;
}

// Sets TZ for one test and puts the old value back.
class LocalDateTest : public testing::Test {
protected:
    static void UseZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        // localtime_r need not reread TZ by itself, so the change has to be announced.
        tzset();
    }

    testing_support::ScopedEnvironmentVariable m_zone{"TZ", "UTC0"};
};

// POSIX zone rules, so that no time zone database is needed.
constexpr const char* kUtc = "UTC0";
// POSIX offsets count westwards, so CET-1 is one hour ahead of UTC. Summer time runs from the last
// Sunday in March to the last Sunday in October.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";
// Summer time starts on the second Sunday in March, the 8th in 2009, so 5 March is still five
// hours behind UTC.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

TEST_F(LocalDateTest, ConvertsToTheZoneOfTheMoment)
{
    struct Case {
        const char* zone;
        FileTime fileTime;
        CalendarFields expected;
    };
    const Case cases[] = {
        {kUtc, FileTimeAt(2009, 3, 5, 13, 7, 9), Fields(2009, 3, 5, 13, 7, 9)},
        {kBerlin, FileTimeAt(2009, 3, 5, 13, 7, 9), Fields(2009, 3, 5, 14, 7, 9)},      // winter time
        {kBerlin, FileTimeAt(2009, 7, 1, 12, 0, 0), Fields(2009, 7, 1, 14, 0, 0)},      // summer time
        {kNewYork, FileTimeAt(2009, 3, 5, 13, 7, 9), Fields(2009, 3, 5, 8, 7, 9)},
        {kNewYork, FileTimeAt(2009, 1, 1, 0, 30, 0), Fields(2008, 12, 31, 19, 30, 0)},  // back over the year
        {kBerlin, FileTimeAt(2008, 12, 31, 23, 30, 0), Fields(2009, 1, 1, 0, 30, 0)},   // forward over it
        {kUtc, FileTimeAt(2009, 3, 5, 13, 7, 9, 9'999'999), Fields(2009, 3, 5, 13, 7, 9)},  // ticks cut off
        {kUtc, 0, Fields(1601, 1, 1)},
        {kNewYork, 0, Fields(1600, 12, 31, 19)},
        {kUtc, FileTimeAt(9999, 12, 31, 23, 59, 59), Fields(9999, 12, 31, 23, 59, 59)},
    };
    for (const Case& c : cases) {
        UseZone(c.zone);
        const COleDateTime date = handheld::LocalDateFromFileTime(c.fileTime);
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.fileTime);
        ASSERT_TRUE(date.IsValid());
        const auto fields = date.GetFields();
        // Compares the six fields that Fields sets; weekday and dayOfYear stay out of it.
        EXPECT_EQ(fields->year, c.expected.year);
        EXPECT_EQ(fields->month, c.expected.month);
        EXPECT_EQ(fields->day, c.expected.day);
        EXPECT_EQ(fields->hour, c.expected.hour);
        EXPECT_EQ(fields->minute, c.expected.minute);
        EXPECT_EQ(fields->second, c.expected.second);
    }
}

TEST_F(LocalDateTest, TimesPastTheDateRangeAreNotValid)
{
    UseZone(kUtc);
    EXPECT_FALSE(handheld::LocalDateFromFileTime(FileTimeAt(10000, 1, 1, 0, 0, 0)).IsValid());
    // The top bit alone, a value that would turn negative if read as a signed 64-bit number.
    EXPECT_FALSE(handheld::LocalDateFromFileTime(FileTime(1) << 63).IsValid());
    EXPECT_FALSE(handheld::LocalDateFromFileTime(std::numeric_limits<FileTime>::max()).IsValid());
    // In Berlin the last second of 9999 UTC is already in year 10000.
    UseZone(kBerlin);
    // The same moment is valid in UTC, so the limit applies to the local date, after the zone's
    // hour is added.
    EXPECT_FALSE(handheld::LocalDateFromFileTime(FileTimeAt(9999, 12, 31, 23, 59, 59)).IsValid());
}

}  // namespace
