#pragma once

#include "handheld/OleDate.h"

#include <cstdint>
#include <ctime>

namespace handheld {

// File times count 100-nanosecond ticks since 1601-01-01 00:00 UTC, as the kernel's FILETIME.
using FileTime = std::uint64_t;

// A POSIX time (seconds and nanoseconds since 1970-01-01 UTC, as stat's st_mtim) as a file time;
// times before 1601 give 0, times past the largest file time give that.
FileTime FileTimeFromTimespec(const timespec& time);

// A file's last-write time to the local date it shows: local time by localtime_r (honouring TZ
// and the daylight saving rule in force at that moment), whole seconds, as an OLE date. Invalid
// when the time cannot be expressed in local calendar fields (file times from 2^63 on, years past
// 9999) or the OLE date does not give back the same fields.
COleDateTime LocalDateFromFileTime(FileTime fileTime);

}  // namespace handheld
