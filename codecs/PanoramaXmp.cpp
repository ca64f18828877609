/*
 * Pulls three panorama fields out of an XMP packet in one forward pass, without building a tree,
 * and decides from them whether a picture closes the circle. A single cursor runs from one '<' to
 * the next, and each markup handler must move it forward or report failure. Start tags push their
 * namespace declarations on a stack tagged with element depth, end tags pop them, and a field
 * counts only if its prefix resolves through that stack. Fields gathered before a failure are
 * discarded, so a caller sees the result of a whole packet or an empty one.
 */
#include "codecs/PanoramaXmp.h"

#include <vector>

namespace codecs {
namespace {

constexpr std::string_view kGPanoNamespace = "http://ns.google.com/photos/1.0/panorama/";
constexpr std::string_view kWhitespace = " \t\r\n";
// Photo apps bind a handful; the cap keeps each look-up short whatever the packet.
constexpr std::size_t kMaxBindings = 64;
// Nine digits at most reach 999,999,999, which fits a 32-bit int, so WidthOf needs no overflow
// check while it adds digits.
constexpr std::size_t kMaxWidthDigits = 9;

std::string_view Trimmed(std::string_view text)
{
    // Once one character is known not to be whitespace, the search from the end must find one too,
    // so its result needs no check.
    const std::size_t first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kWhitespace) + 1 - first);
}

// A whole number of 1 to 999,999,999 (XMP's Integer may carry a plus sign and leading zeros); 0
// for anything else.
int WidthOf(std::string_view text)
{
    text = Trimmed(text);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // When only zeros are left, or nothing, the search gives npos and the minimum turns that into
    // the whole length: "000" becomes empty and yields 0, while "+0042" becomes "42".
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
    if (text.empty() || text.size() > kMaxWidthDigits)
        return 0;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

struct Attribute {
    std::string_view name;
    std::string_view value;
};

struct Binding {
    std::string_view prefix;  // "" for the default namespace
    std::string_view uri;
    int depth;  // of the element that declares it
};

// One pass over a packet: markup is told apart only as far as finding the GPano properties needs,
// with the namespaces in scope at each element.
class PacketReader {
public:
    explicit PacketReader(std::string_view packet)
        : m_packet(packet)
    {
    }

    // False when the packet is not well formed as far as this reader tells.
    bool Read()
    {
        while ((m_at = m_packet.find('<', m_at)) != std::string_view::npos) {
            const std::string_view rest = m_packet.substr(m_at);
            // The order matters: comments and CDATA also start with "<!", and the plain "<!" case
            // would end them at the first '>' inside them.
            const bool read = rest.starts_with("<!--") ? SkipPast(4, "-->")
                : rest.starts_with("<![CDATA[")        ? SkipPast(9, "]]>")
                : rest.starts_with("<?")               ? SkipPast(2, "?>")
                : rest.starts_with("<!")               ? SkipPast(2, ">")
                : rest.starts_with("</")               ? EndTag()
                                                       : StartTag();
            if (!read)
                return false;
        }
        // An element still open at the end makes the packet malformed, even if its fields were
        // already read.
        return m_depth == 0;
    }

    const PanoramaXmp& Fields() const { return m_fields; }

private:
    bool SkipPast(std::size_t opener, std::string_view closer)
    {
        // The search starts behind the opener so that the two cannot share characters: "<!-->"
        // does not close itself.
        const std::size_t end = m_packet.find(closer, m_at + opener);
        if (end == std::string_view::npos)
            return false;
        m_at = end + closer.size();
        return true;
    }

    bool EndTag()
    {
        const std::size_t end = m_packet.find('>', m_at);
        if (end == std::string_view::npos || m_depth == 0)
            return false;
        m_at = end + 1;
        --m_depth;
        DropBindingsBelow(m_depth);
        return true;
    }

    bool StartTag()
    {
        ++m_at;
        const std::string_view name = Name();
        bool empty = false;
        if (name.empty() || !Attributes(empty))
            return false;
        // The new element's depth is kept local until the tag proves not to be empty; m_depth
        // counts only elements that await an end tag.
        const int depth = m_depth + 1;
        // All declarations of the tag are bound before any of its attributes is resolved, since an
        // xmlns attribute may follow the attribute that uses its prefix.
        for (const Attribute& attribute : m_attributes) {
            if (attribute.name == "xmlns")
                m_bindings.push_back({{}, attribute.value, depth});
            else if (attribute.name.starts_with("xmlns:"))
                m_bindings.push_back({attribute.name.substr(6), attribute.value, depth});
        }
        if (m_bindings.size() > kMaxBindings)
            return false;
        // Unprefixed attributes are in no namespace, so they are never GPano's.
        for (const Attribute& attribute : m_attributes) {
            if (const std::size_t colon = attribute.name.find(':'); colon != std::string_view::npos)
                Property(attribute.name.substr(0, colon), attribute.name.substr(colon + 1), attribute.value);
        }
        if (empty) {
            // The bindings just pushed are one deeper than m_depth, so this removes exactly those:
            // with two elements open they carry depth 3 and go, while those of depth 2 stay.
            DropBindingsBelow(m_depth);
            return true;
        }
        m_depth = depth;
        const std::size_t colon = name.find(':');
        // The value of an element is its text up to the next '<' of any kind. The cursor stays
        // before that text, and Read finds the same '<' next.
        const std::size_t textEnd = std::min(m_packet.find('<', m_at), m_packet.size());
        const std::string_view text = m_packet.substr(m_at, textEnd - m_at);
        if (colon == std::string_view::npos)
            Property({}, name, text);
        else
            Property(name.substr(0, colon), name.substr(colon + 1), text);
        return true;
    }

    // The name at m_at, which it moves past.
    std::string_view Name()
    {
        const std::size_t end = std::min(m_packet.find_first_of(" \t\r\n/>=<\"'", m_at), m_packet.size());
        const std::string_view name = m_packet.substr(m_at, end - m_at);
        m_at = end;
        return name;
    }

    void SkipWhitespace() { m_at = std::min(m_packet.find_first_not_of(kWhitespace, m_at), m_packet.size()); }

    // The attributes up to the tag's end, which m_at moves past; `empty` for a tag ended by "/>".
    bool Attributes(bool& empty)
    {
        m_attributes.clear();
        for (;;) {
            SkipWhitespace();
            if (m_at >= m_packet.size())
                return false;
            if (m_packet[m_at] == '>') {
                ++m_at;
                return true;
            }
            if (m_packet.substr(m_at).starts_with("/>")) {
                m_at += 2;
                empty = true;
                return true;
            }
            const std::string_view name = Name();
            SkipWhitespace();
            if (name.empty() || m_at >= m_packet.size() || m_packet[m_at] != '=')
                return false;
            ++m_at;
            SkipWhitespace();
            if (m_at >= m_packet.size() || (m_packet[m_at] != '"' && m_packet[m_at] != '\''))
                return false;
            // The value ends at the same kind of quote that opened it, so it may hold the other
            // kind, as well as '>' or "/>", without ending the tag.
            const std::size_t close = m_packet.find(m_packet[m_at], m_at + 1);
            if (close == std::string_view::npos)
                return false;
            m_attributes.push_back({name, m_packet.substr(m_at + 1, close - m_at - 1)});
            m_at = close + 1;
        }
    }

    // Removes the bindings declared deeper than `depth`. Depths never decrease towards the back of
    // the stack, so the loop can stop at the first one that stays.
    void DropBindingsBelow(int depth)
    {
        while (!m_bindings.empty() && m_bindings.back().depth > depth)
            m_bindings.pop_back();
    }

    bool IsGPano(std::string_view prefix) const
    {
        for (auto binding = m_bindings.rbegin(); binding != m_bindings.rend(); ++binding) {
            // The innermost binding of a prefix decides, even when it names another namespace: an
            // inner element that rebinds the prefix hides an outer GPano binding.
            if (binding->prefix == prefix)
                return binding->uri == kGPanoNamespace;
        }
        return false;
    }

    // Takes the first value of each field under the GPano namespace.
    void Property(std::string_view prefix, std::string_view localName, std::string_view value)
    {
        if (localName == "ProjectionType" && Claim(m_seenProjection, prefix))
            m_fields.projectionType = Trimmed(value);
        else if (localName == "FullPanoWidthPixels" && Claim(m_seenFullWidth, prefix))
            m_fields.fullPanoWidth = WidthOf(value);
        else if (localName == "CroppedAreaImageWidthPixels" && Claim(m_seenCroppedWidth, prefix))
            m_fields.croppedAreaImageWidth = WidthOf(value);
    }

    // Marks a field as taken only when the prefix resolves to GPano, so a property of the same
    // name in another namespace does not use it up. A GPano value that turns out malformed still
    // does: after a first width of "abc", which reads as 0, a later "8000" is ignored.
    bool Claim(bool& seen, std::string_view prefix)
    {
        if (seen || !IsGPano(prefix))
            return false;
        seen = true;
        return true;
    }

    // The attributes and bindings are views into these bytes, so the packet must outlive the
    // reader; the projection type is copied into a string of its own.
    std::string_view m_packet;
    std::size_t m_at = 0;
    int m_depth = 0;  // elements open
    std::vector<Binding> m_bindings;  // innermost last
    std::vector<Attribute> m_attributes;  // of the tag being read
    PanoramaXmp m_fields;
    bool m_seenProjection = false;
    bool m_seenFullWidth = false;
    bool m_seenCroppedWidth = false;
};

}  // namespace

PanoramaXmp ReadPanoramaXmp(std::string_view packet)
{
    PacketReader reader(packet);
    return reader.Read() ? reader.Fields() : PanoramaXmp {};
}

bool IsFullCircle(const PanoramaXmp& xmp, std::uint32_t imageWidth)
{
    // A zero image width is refused first, because absent widths are 0 as well and would otherwise
    // match it. With a full width of 8000, a cropped width and picture of 4000 cover only half the
    // circle, and a picture scaled down to 4000 with both fields still at 8000 fails the last
    // test.
    return imageWidth > 0 && xmp.projectionType == "equirectangular" && xmp.fullPanoWidth == xmp.croppedAreaImageWidth
        && static_cast<std::uint32_t>(xmp.croppedAreaImageWidth) == imageWidth;
}

}  // namespace codecs
