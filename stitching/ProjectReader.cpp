/*
 * Turns the text of a Hugin project into checked panorama, photo and mask parameters, or into the
 * reason why it cannot. It works in two passes: the first splits the text into lines and parses
 * the p, i and k lines, keeping an i line's values raw; the second resolves links between photos
 * and checks ranges, once the number of photos is known. Links and masks can therefore name photos
 * whose lines come later. Parsing steps report failure as a non-empty error string, and the first
 * one ends the reading.
 */
#include "stitching/ProjectReader.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <map>

namespace stitching {
namespace {

// Far beyond any real project; bounds the work a hostile text can cause.
constexpr int kMaxSide = 200000;
// Also the limit for N in a link "=N", checked before it is known how many photos there are.
constexpr std::size_t kMaxPhotos = 1000;
constexpr std::size_t kMaxMasks = 1000;
constexpr std::size_t kMaxMaskPoints = 10000;

// Both views point into the text given to ReadProject, so a token is valid only as long as that
// text.
struct Token {
    std::string_view key;
    std::string_view value;  // between the quotes for a quoted value
};

// The words after a line's type letter: letters naming the value, then the value up to the next
// blank, or between quotes. Nothing for an unclosed quote.
std::optional<std::vector<Token>> Tokens(std::string_view line)
{
    std::vector<Token> tokens;
    // Index 0 holds the line's type letter, which the caller has already looked at.
    std::size_t at = 1;
    // Each round passes a blank or takes at least one character as key or value, so the loop ends
    // on any input. A carriage return counts as a blank, so lines ending in CR LF read the same.
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == '\t' || line[at] == '\r') {
            ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < line.size() && std::isalpha(static_cast<unsigned char>(line[at])))
            ++at;
        // For w3000 the key is w and the value 3000; for Eev-1.5 they are Eev and -1.5. A word
        // starting with a digit gets an empty key.
        Token token{line.substr(start, at - start), {}};
        if (at < line.size() && line[at] == '"') {
            const auto close = line.find('"', at + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            // The quotes are left out but blanks between them stay, which paths and mask polygons
            // need.
            token.value = line.substr(at + 1, close - at - 1);
            at = close + 1;
        } else {
            const std::size_t valueStart = at;
            while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r')
                ++at;
            token.value = line.substr(valueStart, at - valueStart);
        }
        tokens.push_back(token);
    }
    return tokens;
}

// Takes the whole text or nothing: empty text, a leading plus sign or trailing characters, as in
// 50x, give no number. The decimal point is a dot in every locale.
std::optional<double> Number(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts inf and nan. NaN must stop here, because it compares false with both ends
    // of a range and would pass the checks made later.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Like Number for integers: 2.0 is refused, and so is a value that does not fit an int, rather
// than being cut short.
std::optional<int> Whole(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// An i line's value: a number, or "=N", the same as photo N's.
struct Value {
    // Meaningful only while linkedTo is negative.
    double number = 0;
    int linkedTo = -1;
};

using Values = std::map<std::string_view, Value>;

struct Failure {
    std::string reason;
};

// Good for one Read: results gather in the members and the project is moved out at the end. The
// keys in m_lines are views into the text being read, which must outlive the reader.
class Reader {
public:
    ProjectReading Read(std::string_view text)
    {
        bool panorama = false;
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            // The last line may lack its newline; start then moves past the end and the loop
            // stops.
            if (end == std::string_view::npos)
                end = text.size();
            const std::string_view line = text.substr(start, end - start);
            start = end + 1;
            if (line.empty())
                continue;
            std::string error;
            // The letter must stand alone or be followed by a space, so that a longer word
            // beginning with p, i or k is not taken for such a line.
            if (line[0] == 'p' && (line.size() == 1 || line[1] == ' ')) {
                error = panorama ? "a second p line" : PanoramaLine(line);
                panorama = true;
            } else if (line[0] == 'i' && (line.size() == 1 || line[1] == ' ')) {
                error = PhotoLine(line);
            } else if (line[0] == 'k' && (line.size() == 1 || line[1] == ' ')) {
                error = MaskLine(line);
            }
            if (!error.empty())
                return {std::nullopt, error};
        }
        if (!panorama)
            return {std::nullopt, "no p line"};
        if (m_lines.empty())
            return {std::nullopt, "no photos"};
        // Only now are all i lines known, so a link to a later photo can be followed. Errors name
        // the photo by its index from 0, as links and masks do.
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            auto photo = Photo(i);
            if (!photo.error.empty())
                return {std::nullopt, "photo " + std::to_string(i) + ": " + photo.error};
            m_project.photos.push_back(std::move(photo.parameters));
        }
        // A k line may come before the i line it refers to, so its photo number is checked here
        // and not in MaskLine.
        for (const auto& mask : m_project.masks) {
            if (mask.photo < 0 || static_cast<std::size_t>(mask.photo) >= m_project.photos.size())
                return {std::nullopt, "a mask of no photo"};
        }
        return {std::move(m_project), {}};
    }

private:
    std::string PanoramaLine(std::string_view line)
    {
        const auto tokens = Tokens(line);
        if (!tokens)
            return "an unclosed quote";
        PanoramaParameters& parameters = m_project.panorama;
        // Values may come in any order, so what depends on several of them is checked after the
        // loop.
        bool haveProjection = false, haveWidth = false, haveHeight = false, haveView = false, haveCrop = false;
        for (const Token& token : *tokens) {
            if (token.key == "f") {
                const auto f = Whole(token.value);
                if (!f || *f < 0 || *f > 2)
                    return "a panorama projection other than rectilinear, cylindrical or equirectangular";
                // The range check above makes the cast valid: 0 to 2 are exactly the enum's
                // values.
                parameters.projection = static_cast<PanoramaProjection>(*f);
                haveProjection = true;
            } else if (token.key == "w" || token.key == "h") {
                const auto side = Whole(token.value);
                if (!side || *side < 1 || *side > kMaxSide)
                    return "a panorama size out of range";
                (token.key == "w" ? parameters.width : parameters.height) = *side;
                (token.key == "w" ? haveWidth : haveHeight) = true;
            } else if (token.key == "v") {
                const auto view = Number(token.value);
                if (!view || *view <= 0 || *view > 360)
                    return "a panorama field of view out of range";
                parameters.fieldOfView = *view;
                haveView = true;
            } else if (token.key == "E") {
                const auto exposure = Number(token.value);
                if (!exposure || std::abs(*exposure) > 100)
                    return "a panorama exposure out of range";
                parameters.exposure = *exposure;
            } else if (token.key == "S") {
                if (!Crop(token.value, parameters.crop))
                    return "a crop that is no rectangle";
                haveCrop = true;
            }
        }
        if (!haveProjection || !haveWidth || !haveHeight || !haveView)
            return "a p line without projection, size or field of view";
        // A flat image plane reaches to infinity at 90 degrees from its centre, so 180 degrees
        // would need an endless width.
        if (parameters.projection == PanoramaProjection::kRectilinear && parameters.fieldOfView >= 180)
            return "a rectilinear panorama of 180 degrees or more";
        // Done after the loop because w and h may follow on the line. The order here is the
        // struct's, left, top, right, bottom, unlike that of the S value.
        if (!haveCrop)
            parameters.crop = {0, 0, parameters.width, parameters.height};
        if (parameters.crop.left < 0 || parameters.crop.top < 0 || parameters.crop.right > parameters.width || parameters.crop.bottom > parameters.height
            || parameters.crop.Width() <= 0 || parameters.crop.Height() <= 0)
            return "a crop outside the panorama";
        return {};
    }

    // "left,right,top,bottom"
    static bool Crop(std::string_view text, PixelRect& crop)
    {
        // Listed in the text's order, so 10,90,20,80 gives left 10, right 90, top 20 and bottom
        // 80.
        int* sides[] = {&crop.left, &crop.right, &crop.top, &crop.bottom};
        for (int i = 0; i < 4; ++i) {
            const auto comma = text.find(',');
            // The first three numbers must have a comma after them and the fourth must not, so
            // three or five numbers are refused.
            if ((comma == std::string_view::npos) != (i == 3))
                return false;
            const auto side = Whole(text.substr(0, comma));
            if (!side)
                return false;
            *sides[i] = *side;
            text = i == 3 ? std::string_view() : text.substr(comma + 1);
        }
        return true;
    }

    // Stores the line's values without range checks or link lookups, which Photo does later. When
    // a key is repeated the last value wins.
    std::string PhotoLine(std::string_view line)
    {
        if (m_lines.size() >= kMaxPhotos)
            return "too many photos";
        const auto tokens = Tokens(line);
        if (!tokens)
            return "an unclosed quote";
        Values values;
        std::string path;
        for (const Token& token : *tokens) {
            if (token.key == "n") {
                path = token.value;
                continue;
            }
            // An S value is a list with commas, which would fail below as no number.
            if (token.key.empty() || token.key == "S")
                continue;
            Value value;
            if (token.value.starts_with('=')) {
                const auto photo = Whole(token.value.substr(1));
                // Only a rough bound; whether photo N exists and holds the value is found out in
                // Get.
                if (!photo || *photo < 0 || static_cast<std::size_t>(*photo) >= kMaxPhotos)
                    return "a link to no photo";
                value.linkedTo = *photo;
            } else if (const auto number = Number(token.value)) {
                value.number = *number;
            } else {
                return "a value that is no number";
            }
            values[token.key] = value;
        }
        // Both lists grow together, and only for a line that parsed in full, so one index serves
        // for a photo's values and its path.
        m_lines.push_back(std::move(values));
        m_paths.push_back(std::move(path));
        return {};
    }

    // Without a t value the mask excludes, the default of PhotoMask.
    std::string MaskLine(std::string_view line)
    {
        if (m_project.masks.size() >= kMaxMasks)
            return "too many masks";
        const auto tokens = Tokens(line);
        if (!tokens)
            return "an unclosed quote";
        PhotoMask mask;
        bool havePhoto = false, havePoints = false;
        for (const Token& token : *tokens) {
            if (token.key == "i") {
                const auto photo = Whole(token.value);
                if (!photo)
                    return "a mask of no photo";
                mask.photo = *photo;
                havePhoto = true;
            } else if (token.key == "t") {
                const auto type = Whole(token.value);
                if (!type || *type < 0 || *type > 1)
                    return "a mask type other than exclude or include";
                mask.include = *type == 1;
            } else if (token.key == "p") {
                std::vector<double> numbers;
                std::size_t at = 0;
                while (at < token.value.size()) {
                    if (token.value[at] == ' ') {
                        ++at;
                        continue;
                    }
                    auto end = token.value.find(' ', at);
                    if (end == std::string_view::npos)
                        end = token.value.size();
                    const auto number = Number(token.value.substr(at, end - at));
                    // The count is checked before a number is added, so the list never grows
                    // beyond 20000 numbers, two for each point.
                    if (!number || numbers.size() >= 2 * kMaxMaskPoints)
                        return "a mask polygon that is no list of points";
                    numbers.push_back(*number);
                    at = end;
                }
                // Coordinates come in x y pairs, and a polygon needs three points, hence six
                // numbers.
                if (numbers.size() % 2 != 0 || numbers.size() < 6)
                    return "a mask polygon that is no list of points";
                for (std::size_t i = 0; i < numbers.size(); i += 2)
                    mask.points.push_back({numbers[i], numbers[i + 1]});
                havePoints = true;
            }
        }
        if (!havePhoto || !havePoints)
            return "a mask without photo or polygon";
        m_project.masks.push_back(std::move(mask));
        return {};
    }

    // With a non-empty error the parameters may be only partly filled and are not to be used.
    struct PhotoOutcome {
        PhotoParameters parameters;
        std::string error;
    };

    // `key` of photo `index`, following a link to the photo that holds the number; `fallback`
    // when the line has none.
    std::optional<double> Get(std::size_t index, std::string_view key, double fallback) const
    {
        const auto found = m_lines[index].find(key);
        if (found == m_lines[index].end())
            return fallback;
        // A number of the photo's own needs no lookup.
        if (found->second.linkedTo < 0)
            return found->second.number;
        const auto target = static_cast<std::size_t>(found->second.linkedTo);
        if (target >= m_lines.size())
            return std::nullopt;
        // Only one step is followed. A link to another link, or to the photo itself, gives
        // nothing, so a circle of links cannot loop. A target without the key gives nothing too,
        // not the fallback.
        const auto linked = m_lines[target].find(key);
        if (linked == m_lines[target].end() || linked->second.linkedTo >= 0)
            return std::nullopt;  // Hugin links to the photo that holds the value
        return linked->second.number;
    }

    // Fills the parameters from a table of keys, each with its target, fallback and allowed range,
    // ends included. A new numeric parameter needs just a row there.
    PhotoOutcome Photo(std::size_t index) const
    {
        PhotoOutcome outcome;
        PhotoParameters& parameters = outcome.parameters;
        parameters.path = m_paths[index];
        struct Field {
            std::string_view key;
            double* target;
            double fallback;
            double low;
            double high;
        };
        double width = 0, height = 0, lens = 0;
        // The fallbacks are neutral: gains and Va are 1, which leaves brightness as it is, the
        // rest 0. For w, h and v the fallback 0 lies below the range, so a line without one of
        // them is refused.
        const Field fields[] = {
            {"w", &width, 0, 1, kMaxSide},
            {"h", &height, 0, 1, kMaxSide},
            {"f", &lens, 0, 0, 0},
            {"v", &parameters.fieldOfView, 0, 1e-3, 179},
            {"y", &parameters.yaw, 0, -1e4, 1e4},
            {"p", &parameters.pitch, 0, -1e4, 1e4},
            {"r", &parameters.roll, 0, -1e4, 1e4},
            {"a", &parameters.a, 0, -10, 10},
            {"b", &parameters.b, 0, -10, 10},
            {"c", &parameters.c, 0, -10, 10},
            {"d", &parameters.d, 0, -1e5, 1e5},
            {"e", &parameters.e, 0, -1e5, 1e5},
            {"g", &parameters.g, 0, -10, 10},
            {"t", &parameters.t, 0, -10, 10},
            {"Eev", &parameters.exposure, 0, -100, 100},
            {"Er", &parameters.redGain, 1, 1e-3, 1e3},
            {"Eb", &parameters.blueGain, 1, 1e-3, 1e3},
            {"Ra", &parameters.response[0], 0, -100, 100},
            {"Rb", &parameters.response[1], 0, -100, 100},
            {"Rc", &parameters.response[2], 0, -100, 100},
            {"Rd", &parameters.response[3], 0, -100, 100},
            {"Re", &parameters.response[4], 0, -100, 100},
            {"Va", &parameters.vignetting[0], 1, -100, 100},
            {"Vb", &parameters.vignetting[1], 0, -100, 100},
            {"Vc", &parameters.vignetting[2], 0, -100, 100},
            {"Vd", &parameters.vignetting[3], 0, -100, 100},
            {"Vx", &parameters.vignettingX, 0, -1e5, 1e5},
            {"Vy", &parameters.vignettingY, 0, -1e5, 1e5},
        };
        for (const Field& field : fields) {
            const auto value = Get(index, field.key, field.fallback);
            if (!value) {
                outcome.error = "a link to a photo that does not hold " + std::string(field.key);
                return outcome;
            }
            // Tested before the range, whose only allowed value is 0 as well, to give a clearer
            // reason.
            if (field.key == "f" && *value != 0) {
                outcome.error = "a fisheye or other lens that is not rectilinear";
                return outcome;
            }
            if (*value < field.low || *value > field.high) {
                outcome.error = std::string(field.key) + " out of range";
                return outcome;
            }
            *field.target = *value;
        }
        if (m_lines[index].find("w") == m_lines[index].end() || m_lines[index].find("h") == m_lines[index].end()
            || !m_lines[index].contains("v")) {
            outcome.error = "no size or field of view";
            return outcome;
        }
        for (const std::string_view key : {"TrX", "TrY", "TrZ", "Tpy", "Tpp"}) {
            // An absent key counts as 0 and passes. A link that cannot be resolved counts as 1, so
            // the photo is refused rather than taken as unmoved.
            if (Get(index, key, 0).value_or(1) != 0) {
                outcome.error = "a camera that moved (mosaic mode)";
                return outcome;
            }
        }
        // The values on an i line are read as doubles. The range check has kept them within 1 and
        // kMaxSide, so they fit an int; 3000.5 becomes 3000, differs from what was read and is
        // refused.
        parameters.width = static_cast<int>(width);
        parameters.height = static_cast<int>(height);
        if (parameters.width != width || parameters.height != height)
            outcome.error = "a size that is no whole number";
        return outcome;
    }

    Project m_project;
    // One entry for each i line, in the text's order, with links still unresolved.
    std::vector<Values> m_lines;
    std::vector<std::string> m_paths;
};

}  // namespace

// The result holds copies of paths and messages and no views, so the text may be freed afterwards.
// A new Reader for each call keeps calls independent of each other.
ProjectReading ReadProject(std::string_view text)
{
    return Reader().Read(text);
}

}  // namespace stitching
