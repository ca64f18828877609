/*
 * Expands a date picture in one pass over its characters. SetDate breaks the date into calendar
 * fields; Format then gathers plain text in m_strLiteral and run lengths in m_arrCounts, and moves
 * each to m_strOutput when it ends. TokenText turns a finished run into text from the fields and
 * the locale's names. The fields stay until the next SetDate, so one date can be formatted by
 * several pictures.
 */
#include "picker/DateTextFormatter.h"

#include <utility>

namespace {

// printf's "%d", "%02d" and "%04d" for widths 1, 2 and 4: the sign counts toward the width.
std::wstring Number(int value, int width)
{
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest int, whose positive value does
    // not fit an int.
    unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    std::wstring digits;
    do {
        digits.insert(digits.begin(), static_cast<wchar_t>(L'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    // Zeros go between sign and digits: -1 gives "-1" at width 2 and "-001" at width 4.
    const int length = static_cast<int>(digits.size()) + (negative ? 1 : 0);
    if (length < width)
        digits.insert(0, static_cast<size_t>(width - length), L'0');
    return negative ? L"-" + digits : digits;
}

constexpr const wchar_t* kUnknown = L"???";

}  // namespace

DateTextFormatter::DateTextFormatter() : DateTextFormatter(handheld::SystemLocaleTexts()) { }

DateTextFormatter::DateTextFormatter(handheld::LocaleTexts texts) : m_texts(std::move(texts))
{
    // Fills m_fields, so Format has a date to work with even before the caller's first SetDate.
    SetDate(handheld::COleDateTime());
}

DateTextFormatter::~DateTextFormatter() = default;

void DateTextFormatter::SetDate(const handheld::COleDateTime& date)
{
    const auto fields = date.GetFields();
    m_bDateValid = fields.has_value();
    if (fields) {
        m_fields = *fields;
    } else {
        // Every number of a date that is not valid prints as -1.
        m_fields = {-1, -1, -1, -1, -1, -1, -1, -1};
    }
}

void DateTextFormatter::Format(std::wstring_view picture)
{
    m_strOutput.clear();
    m_strLiteral.clear();
    m_arrCounts.fill(0);
    bool inQuotes = false;
    Token counting = kNoToken;
    for (const wchar_t c : picture) {
        const Token token = TokenOf(c);
        // A run ends at the first character of another kind, an opening quote included. The text
        // gathered before the run goes out first to keep the picture's order. This must happen
        // before the character is handled, since that may add new text.
        if (counting != kNoToken && token != counting) {
            AppendLiteral();
            AppendToken(counting);
            counting = kNoToken;
        }
        if (inQuotes) {
            if (c == L'\'') {
                AppendLiteral();
                inQuotes = false;
            } else {
                AddLiteral(c);
            }
        } else if (c == L'\'') {
            inQuotes = true;
        } else if (token != kNoToken) {
            ++m_arrCounts[token];
            counting = token;
        } else {
            AddLiteral(c);
        }
    }
    // Text still waiting here stood before a run that ends the picture, or is the picture's tail,
    // including a quote that was never closed.
    AppendLiteral();
    if (counting != kNoToken)
        AppendToken(counting);
}

DateTextFormatter::Token DateTextFormatter::TokenOf(wchar_t letter)
{
    switch (letter) {
    case L'd': return kDay;
    case L'M': return kMonth;
    case L'y': return kYear;
    case L'w': return kWeek;
    case L'q': return kQuarter;
    case L'g': return kEra;
    case L'h': return kHour12;
    case L'H': return kHour24;
    case L'm': return kMinute;
    case L's': return kSecond;
    case L't': return kDesignator;
    default: return kNoToken;
    }
}

void DateTextFormatter::AddLiteral(wchar_t c)
{
    // The limit applies to each stretch of text, because AppendLiteral empties the buffer.
    if (m_strLiteral.size() < kMaxLiteral)
        m_strLiteral += c;
}

void DateTextFormatter::AppendLiteral()
{
    Append(m_strLiteral);
    m_strLiteral.clear();
}

void DateTextFormatter::AppendToken(Token token)
{
    Append(TokenText(token, m_arrCounts[token]));
    // The next run of the same letter must count from zero.
    m_arrCounts[token] = 0;
}

void DateTextFormatter::Append(std::wstring_view text)
{
    // The output never grows past kMaxOutput, so the subtraction cannot wrap; once it is full,
    // nothing more is added.
    m_strOutput.append(text.substr(0, kMaxOutput - m_strOutput.size()));
}

std::wstring DateTextFormatter::TokenText(Token token, std::size_t count) const
{
    const handheld::CalendarFields& f = m_fields;
    switch (token) {
    case kDay:
        if (count <= 2)
            return Number(f.day, static_cast<int>(count));
        if (count <= 4 && m_bDateValid) {
            // The names run from Monday; Sunday (0) takes the last.
            const auto& names = count == 3 ? m_texts.abbrevDayNames : m_texts.dayNames;
            return names[(f.weekday + 6) % 7];
        }
        break;
    case kMonth:
        if (count <= 2)
            return Number(f.month, static_cast<int>(count));
        // The validity check also guards the index: a month of -1 would read outside the names.
        if (count <= 4 && m_bDateValid)
            return (count == 3 ? m_texts.abbrevMonthNames : m_texts.monthNames)[f.month - 1];
        break;
    case kYear:
        if (count == 1)
            return Number(f.year, 1);
        // 2005 gives "05".
        if (count == 2)
            return Number(f.year % 100, 2);
        if (count == 4)
            return Number(f.year, 4);
        break;
    case kQuarter:
        if (count == 1)
            return Number((f.month - 1) / 3 + 1, 1);
        break;
    case kWeek:
        if (count <= 2) {
            if (!m_bDateValid)
                return Number(-1, static_cast<int>(count));
            // Weeks start on Sunday; week 1 is the one holding 1 January.
            const int firstWeekday = ((f.weekday - (f.dayOfYear - 1)) % 7 + 7) % 7;
            // Adding the first week's missing days lines the count up with Sundays. If 1 January
            // is a Wednesday (3), 10 January gives (9 + 3) / 7 + 1 = 2.
            return Number((f.dayOfYear - 1 + firstWeekday) / 7 + 1, static_cast<int>(count));
        }
        break;
    case kEra:
        return {};
    case kHour12:
        if (count <= 2)
            return Number(f.hour > 12 ? f.hour - 12 : f.hour, static_cast<int>(count));
        break;
    case kHour24:
        if (count <= 2)
            return Number(f.hour, static_cast<int>(count));
        break;
    case kMinute:
        if (count <= 2)
            return Number(f.minute, static_cast<int>(count));
        break;
    case kSecond:
        if (count <= 2)
            return Number(f.second, static_cast<int>(count));
        break;
    case kDesignator:
        if (count <= 2) {
            const std::wstring& designator = f.hour >= 12 ? m_texts.pm : m_texts.am;
            return count == 1 ? designator.substr(0, 1) : designator;
        }
        break;
    case kNoToken:
        break;
    }
    // Cases break to here for a run length they do not accept, and for names when the date is not
    // valid.
    return kUnknown;
}
