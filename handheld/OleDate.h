#pragma once

#include <optional>

namespace handheld {

// A moment in the proleptic Gregorian calendar, as the kernel's SYSTEMTIME holds it.
struct CalendarFields {
    int year = 1899;
    int month = 12;  // 1 to 12
    int day = 30;    // 1 to 31
    int hour = 0;    // 0 to 23
    int minute = 0;
    int second = 0;
    int weekday = 6;     // 0 = Sunday to 6 = Saturday; filled by conversions, ignored as their input
    int dayOfYear = 364; // 1 = 1 January; filled by conversions, ignored as their input

    bool operator==(const CalendarFields&) const = default;
};

// OLE Automation's date encoding: days since 1899-12-30 00:00. The whole part counts days (negative
// before the epoch) and the fraction, whatever the sign, is the time of day: -1.25 is 1899-12-29
// 06:00. Years 100 to 9999 can be encoded.

// Calendar fields to an OLE date, to the second. Nothing when a field is out of range (year 100 to
// 9999, month 1 to 12, day within the month, hour 0 to 23, minute and second 0 to 59).
std::optional<double> OleDateFromFields(const CalendarFields& fields);
// An OLE date to calendar fields, rounded to the nearest second, with weekday and day of the year.
// Nothing for NaN, infinities and dates outside years 100 to 9999.
std::optional<CalendarFields> FieldsFromOleDate(double days);

// The date value that the picker formats: an OLE date and whether it is valid.
class COleDateTime {
public:
    // 1899-12-30 00:00:00, valid.
    COleDateTime() = default;
    COleDateTime(double days, bool valid) : m_dt(days), m_bValid(valid) { }
    // Invalid (with day count 0) when the fields cannot be encoded.
    static COleDateTime FromFields(const CalendarFields& fields);

    double GetDays() const { return m_dt; }
    // False when marked invalid or when the day count cannot be turned into calendar fields.
    bool IsValid() const;
    // Nothing when not valid.
    std::optional<CalendarFields> GetFields() const;

private:
    double m_dt = 0.0;
    bool m_bValid = true;
};

}  // namespace handheld
