#include "handheld/TextEncoding.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

namespace {

// Set once this thread's cache is gone. Conversions after that (from static destructors at exit,
// such as the settings save) open a converter for the one call.
thread_local bool t_cacheDestroyed = false;

// iconv_open is slow next to a short conversion, so each thread keeps its converters.
class ConverterCache {
public:
    ConverterCache() = default;
    // A copy would close the same converters a second time.
    ConverterCache(const ConverterCache&) = delete;
    ConverterCache& operator=(const ConverterCache&) = delete;
    ~ConverterCache()
    {
        for (auto& [key, converter] : m_converters) {
            // Sets that failed to open stay in the map as kInvalid and have nothing to close.
            if (converter != kInvalid)
                iconv_close(converter);
        }
        // A plain bool has no destructor, so ScopedConverter can still read it once the cache is
        // gone.
        t_cacheDestroyed = true;
    }

    // A converter in its initial state, or kInvalid.
    iconv_t Get(const std::string& to, const std::string& from)
    {
        auto [it, inserted] = m_converters.try_emplace({to, from}, kInvalid);
        // A new pair is opened once, and a failure is remembered rather than tried again. A cached
        // converter may have stopped in the middle of a shift state, so the call with null
        // arguments resets it.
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

// An iconv converter carries conversion state, so threads must not share one.
thread_local ConverterCache t_converters;

// A converter in its initial state for one conversion.
class ScopedConverter {
public:
    // Borrows the cached converter, or opens its own once the cache is destroyed. Two objects
    // alive at once for the same pair on one thread would share one converter and its state.
    ScopedConverter(const char* to, const char* from)
        : m_owned(t_cacheDestroyed)
        , m_converter(m_owned ? iconv_open(to, from) : t_converters.Get(to, from))
    {
    }
    ~ScopedConverter()
    {
        // A borrowed converter stays open, as the cache closes it.
        if (m_owned && m_converter != ConverterCache::kInvalid)
            iconv_close(m_converter);
    }
    ScopedConverter(const ScopedConverter&) = delete;
    ScopedConverter& operator=(const ScopedConverter&) = delete;

    iconv_t Get() const { return m_converter; }

private:
    // Must be declared before m_converter, whose initializer reads it.
    bool m_owned;
    iconv_t m_converter;
};

constexpr wchar_t kFirstEscape = kEscapedByteBase + 0x80;
constexpr wchar_t kLastEscape = kEscapedByteBase + 0xFF;

bool IsEscape(wchar_t c)
{
    return c >= kFirstEscape && c <= kLastEscape;
}

wchar_t EscapeOf(char byte)
{
    // char may be signed, where byte 0xE9 would read as -23 and miss the range.
    const auto value = static_cast<unsigned char>(byte);
    // Below 0x80 an escape could stand for "/" or a line break; such bytes keep the old U+FFFD.
    return value >= 0x80 ? static_cast<wchar_t>(kEscapedByteBase + value) : L'\uFFFD';
}

void AppendEscapes(std::wstring& result, std::string_view bytes)
{
    for (const char byte : bytes)
        result += EscapeOf(byte);
}

// UTF-8 and ASCII are converted by hand: they are nearly every locale's set, and a file name needs
// no iconv call per character there.
enum class Charset { kUtf8, kAscii, kOther };

// Names are compared regardless of case. A name not listed here is left to iconv.
Charset Classify(const char* name)
{
    for (const char* utf8 : {"UTF-8", "UTF8"}) {
        if (strcasecmp(name, utf8) == 0)
            return Charset::kUtf8;
    }
    for (const char* ascii : {"ANSI_X3.4-1968", "ASCII", "US-ASCII"}) {
        if (strcasecmp(name, ascii) == 0)
            return Charset::kAscii;
    }
    return Charset::kOther;
}

}  // namespace

// Decodes the character at the front and returns its length in bytes, or 0 when the bytes are
// malformed or cut short; code is then meaningless. The view must not be empty. E2 82 AC gives 2,
// then 0x82, then 0x20AC, with length 3.
size_t DecodeUtf8(std::string_view bytes, char32_t& code)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    size_t length = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // Leads 0xC0 and 0xC1 are left out, as they could only spell ASCII in two bytes; smallest can
    // therefore stay 0 here.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (bytes.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (next & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past Unicode's end. E0 80 AF would otherwise
    // decode to 0x2F, a slash.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

namespace {

bool IsAscii(char byte)
{
    return static_cast<unsigned char>(byte) < 0x80;
}

// Widens the ASCII run at the start of `bytes` onto `result` and takes it off `bytes`: a whole run
// at a time, as most of a name is ASCII in any set.
void AppendAsciiRun(std::wstring& result, std::string_view& bytes)
{
    const auto end = std::find_if_not(bytes.begin(), bytes.end(), IsAscii);
    const std::size_t at = result.size();
    result.resize(at + static_cast<std::size_t>(end - bytes.begin()));
    std::transform(bytes.begin(), end, result.begin() + static_cast<std::ptrdiff_t>(at),
                   [](char byte) { return static_cast<wchar_t>(byte); });
    bytes.remove_prefix(static_cast<std::size_t>(end - bytes.begin()));
}

std::wstring FromUtf8(std::string_view bytes)
{
    std::wstring result;
    result.reserve(bytes.size());
    while (!bytes.empty()) {
        AppendAsciiRun(result, bytes);
        if (bytes.empty())
            break;
        char32_t code = 0;
        const size_t length = DecodeUtf8(bytes, code);
        if (length == 0) {
            result += EscapeOf(bytes[0]);
            bytes.remove_prefix(1);
        } else {
            if (IsEscape(static_cast<wchar_t>(code)))
                AppendEscapes(result, bytes.substr(0, length));
            else
                result += static_cast<wchar_t>(code);
            bytes.remove_prefix(length);
        }
    }
    return result;
}

// Splits the code into six-bit groups: 0xE9 becomes C3 A9. Surrogates and values past 0x10FFFF
// have no UTF-8 form and become "?".
void AppendUtf8(std::string& result, wchar_t c)
{
    const auto code = static_cast<uint32_t>(c);
    if (code < 0x80) {
        result += static_cast<char>(code);
    } else if (code < 0x800) {
        result += static_cast<char>(0xC0 | (code >> 6));
        result += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000 && !(code >= 0xD800 && code <= 0xDFFF)) {
        result += static_cast<char>(0xE0 | (code >> 12));
        result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        result += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code >= 0x10000 && code <= 0x10FFFF) {
        result += static_cast<char>(0xF0 | (code >> 18));
        result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        result += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        result += '?';
    }
}

// Wide text without reserved code points to `charset` through iconv; a character the set lacks
// becomes "?".
std::string EncodeWithIconv(std::wstring_view text, const char* charset)
{
    const ScopedConverter converter(charset, "WCHAR_T");
    std::string result;
    if (converter.Get() == ConverterCache::kInvalid || text.empty())
        return result;
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text.data()));
    size_t inLeft = text.size() * sizeof(wchar_t);
    std::string buffer(inLeft * 4 + 16, '\0');
    for (;;) {
        char* out = buffer.data();
        size_t outLeft = buffer.size();
        const size_t status = iconv(converter.Get(), &in, &inLeft, &out, &outLeft);
        // Saved at once, since the append below may allocate and change errno.
        const int error = errno;
        result.append(buffer.data(), buffer.size() - outLeft);
        if (status != static_cast<size_t>(-1) || inLeft == 0)
            break;
        // The buffer was full. iconv has already moved in past what it converted, so the next
        // round goes on from there with the buffer emptied.
        if (error == E2BIG)
            continue;
        // EILSEQ or EINVAL: a character the target lacks.
        result += '?';
        // Steps over one whole wide character, which keeps the input aligned for the next call.
        const size_t skip = std::min(sizeof(wchar_t), inLeft);
        in += skip;
        inLeft -= skip;
    }
    // Flush any shift state the target set may need.
    char* out = buffer.data();
    size_t outLeft = buffer.size();
    // With no input but an output buffer, iconv writes the sequence that returns to the initial
    // state, as ISO-2022-JP needs at its end.
    iconv(converter.Get(), nullptr, nullptr, &out, &outLeft);
    result.append(buffer.data(), buffer.size() - outLeft);
    return result;
}

// Decodes one character per call, so that the bytes of a character in the reserved range are
// known and can be escaped.
std::wstring DecodeWithIconv(std::string_view bytes, const char* charset)
{
    const ScopedConverter converter("WCHAR_T", charset);
    std::wstring result;
    if (converter.Get() == ConverterCache::kInvalid || bytes.empty())
        return result;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (inLeft > 0) {
        wchar_t decoded = 0;
        char* out = reinterpret_cast<char*>(&decoded);
        // Room for a single wide character makes iconv stop after each one, usually with E2BIG. A
        // full output, not the status, therefore marks success.
        size_t outLeft = sizeof decoded;
        char* const start = in;
        const size_t status = iconv(converter.Get(), &in, &inLeft, &out, &outLeft);
        const int error = errno;
        if (outLeft == 0) {
            if (IsEscape(decoded))
                AppendEscapes(result, std::string_view(start, static_cast<size_t>(in - start)));
            else
                result += decoded;
            continue;
        }
        // The input was used up without giving a character, as a trailing shift sequence does.
        if (status != static_cast<size_t>(-1))
            break;
        if (in == start || error == EILSEQ || error == EINVAL) {
            // Input that does not decode (or would make no progress): one byte at a time.
            result += EscapeOf(*in);
            ++in;
            --inLeft;
        }
    }
    return result;
}

// The pointer may be invalidated by a later setlocale or nl_langinfo call, so callers use it at
// once.
const char* LocaleCharset()
{
    return nl_langinfo(CODESET);
}

}  // namespace

// Cuts the text into escapes, which become their raw bytes, and the runs between them, which are
// converted. Each run starts a converter in its initial state.
std::string ToMultiByte(const std::wstring& text, const char* charset)
{
    const Charset kind = Classify(charset);
    std::string result;
    result.reserve(text.size());
    std::wstring_view rest = text;
    while (!rest.empty()) {
        if (IsEscape(rest.front())) {
            result += static_cast<char>(rest.front() - kEscapedByteBase);
            rest.remove_prefix(1);
            continue;
        }
        // The front is not an escape here, so the run holds at least one character and the loop
        // advances.
        const auto runEnd
            = static_cast<size_t>(std::find_if(rest.begin(), rest.end(), IsEscape) - rest.begin());
        const std::wstring_view run = rest.substr(0, runEnd);
        rest.remove_prefix(runEnd);
        if (kind == Charset::kUtf8) {
            for (const wchar_t c : run)
                AppendUtf8(result, c);
        } else if (kind == Charset::kAscii) {
            for (const wchar_t c : run)
                result += static_cast<uint32_t>(c) < 0x80 ? static_cast<char>(c) : '?';
        } else {
            // A failure discards the bytes gathered so far as well. Text made only of escapes
            // never gets here, so it converts even for an unknown set.
            const std::string converted = EncodeWithIconv(run, charset);
            // An unknown set converts nothing.
            if (converted.empty())
                return {};
            result += converted;
        }
    }
    return result;
}

std::wstring FromMultiByte(const std::string& bytes, const char* charset)
{
    switch (Classify(charset)) {
    case Charset::kUtf8: return FromUtf8(bytes);
    case Charset::kAscii: {
        std::wstring result;
        result.reserve(bytes.size());
        std::string_view rest = bytes;
        while (!rest.empty()) {
            AppendAsciiRun(result, rest);
            if (!rest.empty()) {
                result += EscapeOf(rest.front());
                rest.remove_prefix(1);
            }
        }
        return result;
    }
    case Charset::kOther: break;
    }
    return DecodeWithIconv(bytes, charset);
}

std::string ToMultiByte(const std::wstring& text)
{
    return ToMultiByte(text, LocaleCharset());
}

std::wstring FromMultiByte(const std::string& bytes)
{
    return FromMultiByte(bytes, LocaleCharset());
}
