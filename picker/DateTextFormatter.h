#pragma once

#include "handheld/LocaleTexts.h"
#include "handheld/OleDate.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// Turns a date into text by a locale picture such as "M/d/yy" or "dddd, MMMM d, yyyy".
// Picture letters (case matters, a run of one letter is one token):
//   d day / "ddd" "dddd" weekday name, M month / "MMM" "MMMM" month name, y year ("y", "yy",
//   "yyyy"), q quarter, w week of the year (weeks start on Sunday, week 1 holds 1 January),
//   g era (prints nothing), h 12-hour (0 and 12 stay), H 24-hour, m minute, s second,
//   t designator ("t" its first character, "tt" all of it).
// Text between single quotes and every other character is copied; a run whose length has no
// meaning prints "???". A date that is not valid prints -1 for its numbers and "???" for names.
// One formatter serves many dates: SetDate then Format for each.
class DateTextFormatter {
public:
    // Longest output, and longest run of literal text gathered between appends; what goes past
    // either is dropped.
    static constexpr std::size_t kMaxOutput = 255;
    static constexpr std::size_t kMaxLiteral = 127;

    // Names and designators from the process locale (handheld::SystemLocaleTexts).
    DateTextFormatter();
    explicit DateTextFormatter(handheld::LocaleTexts texts);
    virtual ~DateTextFormatter();

    // Takes the date with its status; the first date is 1899-12-30 00:00:00, valid.
    void SetDate(const handheld::COleDateTime& date);
    // Formats the current date by `picture` into the output, replacing what was there.
    void Format(std::wstring_view picture);
    // The text made by the last Format; empty before the first.
    const std::wstring& GetOutput() const { return m_strOutput; }

private:
    enum Token {
        kDay, kMonth, kYear, kWeek, kQuarter, kEra, kHour12, kHour24, kMinute, kSecond, kDesignator,
        kTokenCount,
        kNoToken = kTokenCount
    };

    static Token TokenOf(wchar_t letter);
    void AddLiteral(wchar_t c);
    void AppendLiteral();
    void AppendToken(Token token);
    void Append(std::wstring_view text);
    std::wstring TokenText(Token token, std::size_t count) const;

    handheld::LocaleTexts m_texts;
    // The date as calendar fields, all -1 when it is not valid.
    bool m_bDateValid = true;
    handheld::CalendarFields m_fields;
    std::array<std::size_t, kTokenCount> m_arrCounts {};
    std::wstring m_strLiteral;
    std::wstring m_strOutput;
};
