// Date pictures come from the locale; strftime formats (D_FMT) too, translated into pictures.
#include "picker/DateTextFormatter.h"
#include "handheld/LocaleTexts.h"
#include "handheld/OleDate.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first nine bytes, when there are so many, choose the date: a day count and a flag.
    handheld::COleDateTime date(39877.546631944, true);
    if (size >= 9) {
        double days = 0;
        std::memcpy(&days, data, sizeof days);
        date = handheld::COleDateTime(days, (data[8] & 1) != 0);
        data += 9;
        size -= 9;
    }
    const std::wstring text(data, data + size);

    static DateTextFormatter formatter(handheld::EnglishLocaleTexts());
    formatter.SetDate(date);
    formatter.Format(text);
    if (formatter.GetOutput().size() > DateTextFormatter::kMaxOutput)
        std::abort();

    // A translated format never runs two tokens together into one without a text.
    const std::wstring picture = handheld::DatePictureFromStrftime(text);
    formatter.SetDate(handheld::COleDateTime(39877.546631944, true));
    formatter.Format(picture);
    if (text.find(L'?') == std::wstring::npos && formatter.GetOutput().find(L"???") != std::wstring::npos)
        std::abort();
    return 0;
}
