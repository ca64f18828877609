#pragma once

#include <array>
#include <string>
#include <string_view>

namespace handheld {

// The names and designators that date texts print. The day names start with Monday, as the
// handheld's locale tables do.
struct LocaleTexts {
    std::array<std::wstring, 7> dayNames;
    std::array<std::wstring, 7> abbrevDayNames;
    std::array<std::wstring, 12> monthNames;
    std::array<std::wstring, 12> abbrevMonthNames;
    std::wstring am;  // designator before noon
    std::wstring pm;  // designator after noon

    bool operator==(const LocaleTexts&) const = default;
};

// "Monday" ... "Sunday", "Mon", "January", "Jan", "AM", "PM".
LocaleTexts EnglishLocaleTexts();

// The texts of the process locale's LC_TIME (nl_langinfo), in that locale's own character set
// whatever LC_CTYPE is. An empty name is the English one; an empty designator stays empty
// (24-hour locales have none).
LocaleTexts SystemLocaleTexts();

// The user's short-date picture: the process locale's D_FMT in the date picture syntax, of any
// length. "MM/dd/yy" (the C locale's) when the locale's D_FMT is missing or gives an empty
// picture.
std::wstring ShortDatePicture();

// A strftime format in the date picture syntax: "%m/%d/%y" gives "MM/dd/yy", "%F" "yyyy-MM-dd".
// Literal text that holds a picture letter is quoted; a literal "'" is left out (the picture
// syntax cannot quote it); conversions with no picture counterpart are left out. glibc's flags,
// widths and E/O modifiers are read and ignored, except "-" and "_", which drop the leading zero.
std::wstring DatePictureFromStrftime(std::wstring_view format);

}  // namespace handheld
