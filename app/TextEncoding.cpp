#include "TextEncoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace {

// Set once this thread's cache is gone. Conversions after that (from static destructors at exit,
// such as the settings save) open a converter for the one call.
thread_local bool t_cacheDestroyed = false;

// iconv_open is slow next to a short conversion, so each thread keeps its converters.
class ConverterCache {
public:
    ConverterCache() = default;
    ConverterCache(const ConverterCache&) = delete;
    ConverterCache& operator=(const ConverterCache&) = delete;
    ~ConverterCache()
    {
        for (auto& [key, converter] : m_converters) {
            if (converter != kInvalid)
                iconv_close(converter);
        }
        t_cacheDestroyed = true;
    }

    // A converter in its initial state, or kInvalid.
    iconv_t Get(const std::string& to, const std::string& from)
    {
        auto [it, inserted] = m_converters.try_emplace({to, from}, kInvalid);
        if (inserted)
            it->second = iconv_open(to.c_str(), from.c_str());
        else if (it->second != kInvalid)
            iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

    static inline const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

private:
    std::map<std::pair<std::string, std::string>, iconv_t> m_converters;
};

thread_local ConverterCache t_converters;

// A converter in its initial state for one conversion.
class ScopedConverter {
public:
    ScopedConverter(const char* to, const char* from)
        : m_owned(t_cacheDestroyed), m_converter(m_owned ? iconv_open(to, from) : t_converters.Get(to, from))
    {
    }
    ~ScopedConverter()
    {
        if (m_owned && m_converter != ConverterCache::kInvalid)
            iconv_close(m_converter);
    }
    ScopedConverter(const ScopedConverter&) = delete;
    ScopedConverter& operator=(const ScopedConverter&) = delete;

    iconv_t Get() const { return m_converter; }

private:
    bool m_owned;
    iconv_t m_converter;
};

// Converts `input`; at an input unit that cannot be converted, appends `replacement` to the
// output and skips `unitSize` bytes.
template <typename Output>
Output Convert(iconv_t converter, const char* input, size_t inputSize, size_t unitSize,
               const Output& replacement)
{
    using Unit = typename Output::value_type;
    Output result;
    if (converter == ConverterCache::kInvalid || inputSize == 0)
        return result;

    char* in = const_cast<char*>(input);
    size_t inLeft = inputSize;
    std::string buffer(inputSize * 4 + 16, '\0');
    while (inLeft > 0) {
        char* out = buffer.data();
        size_t outLeft = buffer.size();
        const size_t status = iconv(converter, &in, &inLeft, &out, &outLeft);
        const int error = errno;
        const size_t produced = buffer.size() - outLeft;
        result.append(reinterpret_cast<const Unit*>(buffer.data()), produced / sizeof(Unit));
        if (status != static_cast<size_t>(-1))
            break;
        if (error == E2BIG)
            continue;
        // EILSEQ or EINVAL: a unit the target lacks, or input that does not decode.
        result += replacement;
        const size_t skip = std::min(unitSize, inLeft);
        in += skip;
        inLeft -= skip;
    }
    // Flush any shift state the target set may need.
    char* out = buffer.data();
    size_t outLeft = buffer.size();
    iconv(converter, nullptr, nullptr, &out, &outLeft);
    result.append(reinterpret_cast<const Unit*>(buffer.data()), (buffer.size() - outLeft) / sizeof(Unit));
    return result;
}

const char* LocaleCharset()
{
    return nl_langinfo(CODESET);
}

}  // namespace

std::string ToMultiByte(const std::wstring& text, const char* charset)
{
    const ScopedConverter converter(charset, "WCHAR_T");
    return Convert<std::string>(converter.Get(),
                                reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t),
                                sizeof(wchar_t), "?");
}

std::wstring FromMultiByte(const std::string& bytes, const char* charset)
{
    const ScopedConverter converter("WCHAR_T", charset);
    return Convert<std::wstring>(converter.Get(), bytes.data(), bytes.size(), 1,
                                 L"\uFFFD");
}

std::string ToMultiByte(const std::wstring& text)
{
    return ToMultiByte(text, LocaleCharset());
}

std::wstring FromMultiByte(const std::string& bytes)
{
    return FromMultiByte(bytes, LocaleCharset());
}
