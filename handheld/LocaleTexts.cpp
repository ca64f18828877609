#include "handheld/LocaleTexts.h"

#include <langinfo.h>

#include <string>

namespace handheld {

namespace {

// glibc keeps every LC_TIME text in wide characters too, decoded from the time locale's own
// character set, so LC_CTYPE does not matter here.
const wchar_t* WideText(nl_item item)
{
    return reinterpret_cast<const wchar_t*>(nl_langinfo(item));
}

void ReadName(nl_item item, std::wstring& name)
{
    const wchar_t* text = WideText(item);
    if (text != nullptr && *text != L'\0')
        name = text;
}

struct Conversion {
    wchar_t letter;
    const wchar_t* picture;       // what it becomes
    const wchar_t* withoutZero;   // what it becomes with the "-" or "_" flag
};

// strftime conversions that the picture syntax can say. Composite ones are spelt out as formats.
constexpr Conversion kConversions[] = {
    {L'a', L"ddd", L"ddd"},     {L'A', L"dddd", L"dddd"},  {L'b', L"MMM", L"MMM"},
    {L'h', L"MMM", L"MMM"},     {L'B', L"MMMM", L"MMMM"},  {L'd', L"dd", L"d"},
    {L'e', L"d", L"d"},         {L'm', L"MM", L"M"},       {L'y', L"yy", L"yy"},
    {L'Y', L"yyyy", L"yyyy"},   {L'H', L"HH", L"H"},       {L'k', L"H", L"H"},
    {L'I', L"hh", L"h"},        {L'l', L"h", L"h"},        {L'M', L"mm", L"m"},
    {L'S', L"ss", L"s"},        {L'p', L"tt", L"tt"},      {L'P', L"tt", L"tt"},
};

struct Composite {
    wchar_t letter;
    const wchar_t* format;
};

constexpr Composite kComposites[] = {
    {L'D', L"%m/%d/%y"}, {L'F', L"%Y-%m-%d"}, {L'R', L"%H:%M"}, {L'T', L"%H:%M:%S"}, {L'r', L"%I:%M:%S %p"},
};

constexpr std::wstring_view kPictureLetters = L"dMywqghHmst";

class PictureBuilder {
public:
    void Translate(std::wstring_view format)
    {
        for (size_t i = 0; i < format.size(); ++i) {
            if (format[i] != L'%') {
                AddLiteral(format[i]);
                continue;
            }
            bool withoutZero = false;
            ++i;
            while (i < format.size() && std::wstring_view(L"_-0^#").find(format[i]) != std::wstring_view::npos) {
                withoutZero = withoutZero || format[i] == L'-' || format[i] == L'_';
                ++i;
            }
            while (i < format.size() && format[i] >= L'0' && format[i] <= L'9')
                ++i;
            if (i < format.size() && (format[i] == L'E' || format[i] == L'O'))
                ++i;
            if (i == format.size())
                break;
            Convert(format[i], withoutZero);
        }
    }

    std::wstring Finish()
    {
        FlushLiteral();
        return std::move(m_picture);
    }

private:
    void Convert(wchar_t letter, bool withoutZero)
    {
        switch (letter) {
        case L'%':
            AddLiteral(L'%');
            return;
        case L'n':
            AddLiteral(L'\n');
            return;
        case L't':
            AddLiteral(L'\t');
            return;
        default:
            break;
        }
        for (const Composite& composite : kComposites) {
            if (composite.letter == letter) {
                Translate(composite.format);
                return;
            }
        }
        for (const Conversion& conversion : kConversions) {
            if (conversion.letter == letter) {
                AddToken(withoutZero ? conversion.withoutZero : conversion.picture);
                return;
            }
        }
        // No counterpart (century, ISO year, day of the year ...): left out.
    }

    void AddLiteral(wchar_t c)
    {
        // The picture syntax has no quoted quote.
        if (c != L'\'')
            m_literal += c;
    }

    void AddToken(std::wstring_view token)
    {
        FlushLiteral();
        // Two runs of one letter would read as one longer token; an empty quote pair parts them.
        if (!m_picture.empty() && m_picture.back() == token.front())
            m_picture += L"''";
        m_picture += token;
    }

    void FlushLiteral()
    {
        if (m_literal.empty())
            return;
        const bool quote = m_literal.find_first_of(kPictureLetters) != std::wstring::npos;
        if (quote)
            m_picture += L'\'';
        m_picture += m_literal;
        if (quote)
            m_picture += L'\'';
        m_literal.clear();
    }

    std::wstring m_picture;
    std::wstring m_literal;
};

}  // namespace

LocaleTexts EnglishLocaleTexts()
{
    return LocaleTexts {
        {L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday", L"Sunday"},
        {L"Mon", L"Tue", L"Wed", L"Thu", L"Fri", L"Sat", L"Sun"},
        {L"January", L"February", L"March", L"April", L"May", L"June", L"July", L"August", L"September",
         L"October", L"November", L"December"},
        {L"Jan", L"Feb", L"Mar", L"Apr", L"May", L"Jun", L"Jul", L"Aug", L"Sep", L"Oct", L"Nov", L"Dec"},
        L"AM",
        L"PM",
    };
}

LocaleTexts SystemLocaleTexts()
{
    LocaleTexts texts = EnglishLocaleTexts();
    for (int i = 0; i < 7; ++i) {
        // nl_langinfo counts from Sunday, the names here from Monday.
        const int fromSunday = (i + 1) % 7;
        ReadName(_NL_WDAY_1 + fromSunday, texts.dayNames[i]);
        ReadName(_NL_WABDAY_1 + fromSunday, texts.abbrevDayNames[i]);
    }
    for (int i = 0; i < 12; ++i) {
        ReadName(_NL_WMON_1 + i, texts.monthNames[i]);
        ReadName(_NL_WABMON_1 + i, texts.abbrevMonthNames[i]);
    }
    // An empty designator is the locale's own: 24-hour locales have none.
    if (const wchar_t* am = WideText(_NL_WAM_STR))
        texts.am = am;
    if (const wchar_t* pm = WideText(_NL_WPM_STR))
        texts.pm = pm;
    return texts;
}

std::wstring ShortDatePicture()
{
    if (const wchar_t* format = WideText(_NL_WD_FMT)) {
        std::wstring picture = DatePictureFromStrftime(format);
        if (!picture.empty())
            return picture;
    }
    return L"MM/dd/yy";
}

std::wstring DatePictureFromStrftime(std::wstring_view format)
{
    PictureBuilder builder;
    builder.Translate(format);
    return builder.Finish();
}

}  // namespace handheld
