/*
 * Turns a stat time into 100-nanosecond ticks since 1601, and such ticks into the local date shown
 * for a file. Both directions shift by the same epoch difference. The second goes on through
 * localtime_r and the OLE encoding, and reports failure as an invalid date.
 */
#include "handheld/FileTime.h"

#include <limits>

namespace handheld {

namespace {

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifference = 11'644'473'600;

}  // namespace

FileTime FileTimeFromTimespec(const timespec& time)
{
    constexpr FileTime kLargest = std::numeric_limits<FileTime>::max();
    const std::int64_t seconds = time.tv_sec;
    if (seconds < -kEpochDifference)
        return 0;
    // Tested before the addition below, which would otherwise overflow a signed integer.
    if (seconds > std::numeric_limits<std::int64_t>::max() - kEpochDifference)
        return kLargest;
    const auto since1601 = static_cast<std::uint64_t>(seconds + kEpochDifference);
    // Dividing the limit keeps the multiplication below from wrapping round to a small time.
    if (since1601 > kLargest / kTicksPerSecond)
        return kLargest;
    const FileTime whole = since1601 * kTicksPerSecond;
    // Clamped so that the fraction stays below one second, at most 9,999,999 ticks.
    const long nanoseconds = time.tv_nsec < 0 ? 0 : (time.tv_nsec > 999'999'999 ? 999'999'999 : time.tv_nsec);
    const auto ticks = static_cast<std::uint64_t>(nanoseconds) / 100;
    return whole > kLargest - ticks ? kLargest : whole + ticks;
}

COleDateTime LocalDateFromFileTime(FileTime fileTime)
{
    const COleDateTime invalid(0.0, false);
    // The kernel refuses file times with the top bit set.
    if (fileTime >= (FileTime(1) << 63))
        return invalid;
    // The date carries whole seconds, as the kernel's conversions to it do.
    const time_t seconds = static_cast<time_t>(static_cast<std::int64_t>(fileTime / kTicksPerSecond)
                                               - kEpochDifference);
    tm local {};
    if (localtime_r(&seconds, &local) == nullptr)
        return invalid;

    CalendarFields fields;
    fields.year = local.tm_year + 1900;
    fields.month = local.tm_mon + 1;
    fields.day = local.tm_mday;
    fields.hour = local.tm_hour;
    fields.minute = local.tm_min;
    fields.second = local.tm_sec;
    // Gives nothing for years past 9999 and for a leap second, whose 60 is out of range.
    const auto days = OleDateFromFields(fields);
    if (!days)
        return invalid;
    // The date is converted back as a check; on a mismatch the day count is kept but marked
    // invalid.
    const auto back = FieldsFromOleDate(*days);
    const bool same = back && back->year == fields.year && back->month == fields.month
                      && back->day == fields.day && back->hour == fields.hour && back->minute == fields.minute
                      && back->second == fields.second;
    return COleDateTime(*days, same);
}

}  // namespace handheld
