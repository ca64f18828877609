/*
 * Converts between calendar fields and OLE dates by way of a whole day number counted from
 * 1899-12-30. Encoding checks the fields, numbers the day and adds the time as a fraction;
 * decoding rounds to whole seconds first and then splits them into day and time. COleDateTime
 * wraps such a number with a validity flag and decodes it on request.
 */
#include "handheld/OleDate.h"

#include <cmath>
#include <cstdint>

namespace handheld {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr int kFirstYear = 100;
constexpr int kLastYear = 9999;

// Division rounded down, where C++ rounds toward zero: -1 by 7 gives -1, not 0. Days before the
// epoch depend on it.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; OleDateFromFields tests it before calling.
int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1899-12-30 to the given day of the proleptic Gregorian calendar (Hinnant's
// days_from_civil, shifted to the OLE epoch).
std::int64_t DayNumber(int year, int month, int day)
{
    // Years are counted from March, so that a leap day falls at the end of its year.
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = FloorDiv(y, 400);
    const std::int64_t yearOfEra = y - era * 400;
    // Days before the month, counted from March: April gives (153 + 2) / 5 = 31 and May (306 + 2)
    // / 5 = 61.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 693899;
}

// The inverse of DayNumber.
void CalendarDay(std::int64_t dayNumber, int& year, int& month, int& day)
{
    const std::int64_t z = dayNumber + 693899;
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t dayOfEra = z - era * 146097;
    // Takes the leap days out before dividing by 365. Day 1460, a 29 February, becomes 1459 and
    // stays in year 3 instead of opening year 4.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

std::optional<double> OleDateFromFields(const CalendarFields& fields)
{
    if (fields.year < kFirstYear || fields.year > kLastYear || fields.month < 1 || fields.month > 12
        || fields.day < 1 || fields.day > DaysInMonth(fields.year, fields.month) || fields.hour < 0
        || fields.hour > 23 || fields.minute < 0 || fields.minute > 59 || fields.second < 0
        || fields.second > 59)
        return std::nullopt;
    const auto day = static_cast<double>(DayNumber(fields.year, fields.month, fields.day));
    const double time = (fields.hour * 3600 + fields.minute * 60 + fields.second) / double(kSecondsPerDay);
    // Before the epoch the fraction still counts forward from midnight.
    return day >= 0 ? day + time : day - time;
}

std::optional<CalendarFields> FieldsFromOleDate(double days)
{
    // A day either side of the range leaves room for rounding; the year check below is exact.
    static const double kLowest = static_cast<double>(DayNumber(kFirstYear, 1, 1) - 1);
    static const double kHighest = static_cast<double>(DayNumber(kLastYear, 12, 31) + 2);
    // Must come before the cast to an integer below, which is undefined for NaN and for values
    // that do not fit.
    if (!std::isfinite(days) || days < kLowest || days > kHighest)
        return std::nullopt;

    const double wholeDays = std::trunc(days);
    // The sign belongs to the day alone, so -0.25 and 0.25 both mean 06:00 on day 0.
    const double fraction = std::fabs(days - wholeDays);
    // Adding the rounded time to the days lets it carry: 0.999999 rounds to 86400 seconds, which
    // is midnight of day 1. For -2.5 the sum is -129600, and rounding down gives day -2 at 43200
    // seconds, noon.
    const std::int64_t seconds = static_cast<std::int64_t>(wholeDays) * kSecondsPerDay
                                 + std::llround(fraction * double(kSecondsPerDay));
    const std::int64_t dayNumber = FloorDiv(seconds, kSecondsPerDay);
    const std::int64_t secondOfDay = seconds - dayNumber * kSecondsPerDay;

    CalendarFields fields;
    CalendarDay(dayNumber, fields.year, fields.month, fields.day);
    if (fields.year < kFirstYear || fields.year > kLastYear)
        return std::nullopt;
    fields.hour = static_cast<int>(secondOfDay / 3600);
    fields.minute = static_cast<int>(secondOfDay / 60 % 60);
    fields.second = static_cast<int>(secondOfDay % 60);
    // Day 0, 1899-12-30, was a Saturday.
    fields.weekday = static_cast<int>(dayNumber - FloorDiv(dayNumber + 6, 7) * 7 + 6);
    fields.dayOfYear = static_cast<int>(dayNumber - DayNumber(fields.year, 1, 1) + 1);
    return fields;
}

COleDateTime COleDateTime::FromFields(const CalendarFields& fields)
{
    const auto days = OleDateFromFields(fields);
    return days ? COleDateTime(*days, true) : COleDateTime(0.0, false);
}

// Decodes the date in full, so a value marked valid but holding NaN or a day out of range still
// gives false.
bool COleDateTime::IsValid() const
{
    return GetFields().has_value();
}

std::optional<CalendarFields> COleDateTime::GetFields() const
{
    if (!m_bValid)
        return std::nullopt;
    return FieldsFromOleDate(m_dt);
}

}  // namespace handheld
