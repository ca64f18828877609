/*
 * Turns the text that Hugin's tools write into plain values, and works out from them which photos
 * hold a panorama back. Both parsers walk their text through ForEachLine, look at views of it and
 * keep what they recognise; a line or word they do not know is passed over, not refused. The
 * searches for a bad pair take control points or image groups in the form the parsers return, with
 * photos numbered from 0 in project order. No state is shared, so calls depend on each other only
 * through the values handed on.
 */
#include "companions/quiltwise/ToolOutput.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

namespace quiltwise {
namespace {

// Project files hold a few hundred lines; a longer text is not read past this.
constexpr std::size_t kMaxLines = 200000;

// The words are views into `line` and must not outlive the text behind it. The line i w400 n"my
// photo.jpg" gives three words: i, w400 and n"my photo.jpg".
std::vector<std::string_view> SplitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            break;
        std::size_t end = i;
        // A quoted value (n"...") keeps its spaces.
        if (line[i] == 'n' && i + 1 < line.size() && line[i + 1] == '"') {
            end = line.find('"', i + 2);
            // Without a closing quote the word runs to the end of the line, and ParseProject does
            // not take it as a name.
            end = end == std::string_view::npos ? line.size() : end + 1;
        } else {
            while (end < line.size() && line[end] != ' ' && line[end] != '\t')
                ++end;
        }
        words.push_back(line.substr(i, end - i));
        i = end;
    }
    return words;
}

// True only when the whole of `text` is one number, without spaces or a plus sign, whatever the
// locale. Text that does not start with a number leaves `value` alone, but 12x stores 12 and
// returns false, so a caller that ignores the result keeps its default or the leading number.
template <typename Number> bool ParseNumber(std::string_view text, Number& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Takes exactly four whole numbers: 10,90,5,45 means left 10, right 90, top 5, bottom 45. They are
// gathered in `values` first, so a damaged crop leaves `facts` untouched.
bool ParseCrop(std::string_view text, ProjectFacts& facts)
{
    int values[4] = {};
    for (int i = 0; i < 4; ++i) {
        // The fourth number has to reach the end of the text: 1,2,3,4,5 fails because 4,5 is not a
        // number.
        const auto comma = i < 3 ? text.find(',') : text.size();
        if (comma == std::string_view::npos || !ParseNumber(text.substr(0, comma), values[i]))
            return false;
        // After the fourth number comma + 1 is one past the end, further than remove_prefix may
        // go.
        text.remove_prefix(std::min(text.size(), comma + 1));
    }
    facts.cropLeft = values[0];
    facts.cropRight = values[1];
    facts.cropTop = values[2];
    facts.cropBottom = values[3];
    return true;
}

// A last line without a newline is visited too. A return inside `visit` goes on to the next line;
// it does not end the walk.
template <typename Visit> void ForEachLine(std::string_view text, Visit visit)
{
    for (std::size_t lines = 0; !text.empty() && lines < kMaxLines; ++lines) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        visit(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

}  // namespace

std::optional<ProjectFacts> ParseProject(std::string_view text)
{
    ProjectFacts facts;
    bool panoramaLine = false;
    bool cropSeen = false;
    std::vector<std::pair<int, int>> points;
    ForEachLine(text, [&](std::string_view line) {
        // A line's kind is one letter and a space, so a longer word that merely begins with p, i
        // or c is not mistaken for one.
        if (line.size() < 2 || line[1] != ' ')
            return;
        const auto words = SplitWords(line);
        if (line[0] == 'p') {
            panoramaLine = true;
            for (const auto word : words) {
                if (word.starts_with('w'))
                    ParseNumber(word.substr(1), facts.width);
                else if (word.starts_with('h'))
                    ParseNumber(word.substr(1), facts.height);
                else if (word.starts_with('v'))
                    ParseNumber(word.substr(1), facts.fieldOfView);
                else if (word.starts_with('S'))
                    cropSeen = ParseCrop(word.substr(1), facts);
                else if (word.starts_with('f'))
                    ParseNumber(word.substr(1), facts.projection);
            }
        } else if (line[0] == 'i') {
            std::string name;
            double width = 0;
            double height = 0;
            for (const auto word : words) {
                if (word.size() >= 3 && word.starts_with("n\"") && word.ends_with('"'))
                    name = std::string(word.substr(2, word.size() - 3));
                else if (word.starts_with('w'))
                    ParseNumber(word.substr(1), width);
                else if (word.starts_with('h'))
                    ParseNumber(word.substr(1), height);
            }
            // Sizes that are zero, negative, a million or more, or not a number add nothing. A
            // 4000 x 3000 photo adds 12 megapixels and has a diagonal of 5000.
            if (width > 0 && height > 0 && width < 1e6 && height < 1e6) {
                facts.megapixels += width * height / 1e6;
                facts.largestPhotoMegapixels = std::max(facts.largestPhotoMegapixels, width * height / 1e6);
                facts.largestPhotoDiagonal = std::max(facts.largestPhotoDiagonal, std::hypot(width, height));
            }
            // Added even without a usable name or size: control points refer to photos by the
            // position of their i line, and a gap would shift the later ones.
            facts.images.push_back(name);
        } else if (line[0] == 'c') {
            int first = -1;
            int second = -1;
            for (const auto word : words) {
                if (word.starts_with('n'))
                    ParseNumber(word.substr(1), first);
                else if (word.starts_with('N'))
                    ParseNumber(word.substr(1), second);
            }
            // n2 N0 becomes (0, 2). A number that is absent stays -1 and sorts to the front, where
            // the check after the walk drops the pair.
            points.emplace_back(std::min(first, second), std::max(first, second));
        }
    });
    if (!panoramaLine)
        return std::nullopt;
    // The number of photos is known only once the whole text is read. As the pairs are sorted,
    // testing the smaller against 0 and the larger against the count covers both.
    const int count = static_cast<int>(facts.images.size());
    for (const auto& [first, second] : points) {
        if (first >= 0 && second < count)
            facts.controlPoints.emplace_back(first, second);
    }
    if (!cropSeen) {
        facts.cropLeft = 0;
        facts.cropRight = facts.width;
        facts.cropTop = 0;
        facts.cropBottom = facts.height;
    }
    return facts;
}

CheckReport ParseCheckReport(std::string_view text)
{
    CheckReport report;
    bool inGroups = false;
    ForEachLine(text, [&](std::string_view line) {
        if (line.find("All images are connected") != std::string_view::npos)
            report.connected = true;
        if (const auto at = line.find("Mean error"); at != std::string_view::npos) {
            const auto colon = line.find(':', at);
            if (colon != std::string_view::npos) {
                std::string_view number = line.substr(colon + 1);
                while (!number.empty() && number.front() == ' ')
                    number.remove_prefix(1);
                double value = 0;
                const auto [end, error]
                    = std::from_chars(number.data(), number.data() + number.size(), value);
                // Unlike ParseNumber this allows text after the number, so "3.5 pixels" gives 3.5.
                // Of several such lines the last readable one counts.
                if (error == std::errc() && end != number.data())
                    report.meanError = value;
            }
        }
        if (line.starts_with("Image groups")) {
            inGroups = true;
            return;
        }
        if (!inGroups)
            return;
        const auto open = line.find('[');
        const auto close = line.find(']');
        // The first line without a bracket pair ends the list, so brackets in later output are not
        // read as groups.
        if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
            inGroups = false;
            return;
        }
        std::vector<int> group;
        std::string_view members = line.substr(open + 1, close - open - 1);
        while (!members.empty()) {
            const auto comma = members.find(',');
            std::string_view item = members.substr(0, comma);
            while (!item.empty() && item.front() == ' ')
                item.remove_prefix(1);
            while (!item.empty() && item.back() == ' ')
                item.remove_suffix(1);
            int image = 0;
            // [0, 2, 5] becomes {0, 2, 5}. Negative numbers are left out because
            // FirstSeparatedPair uses the members as indexes.
            if (ParseNumber(item, image) && image >= 0)
                group.push_back(image);
            members.remove_prefix(comma == std::string_view::npos ? members.size() : comma + 1);
        }
        report.groups.push_back(std::move(group));
    });
    return report;
}

// Notes the group of each photo, then compares neighbours. Groups {0, 1} and {3} with 4 photos
// give 0, 0, -1, 1, so the answer is (1, 2). Image numbers must not be negative; those from
// `count` up are ignored.
std::optional<std::pair<int, int>> FirstSeparatedPair(const std::vector<std::vector<int>>& groups, int count)
{
    std::vector<int> groupOf(static_cast<std::size_t>(std::max(count, 0)), -1);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const int image : groups[g]) {
            if (image < count)
                groupOf[static_cast<std::size_t>(image)] = static_cast<int>(g);
        }
    }
    for (int i = 0; i + 1 < count; ++i) {
        const auto a = groupOf[static_cast<std::size_t>(i)];
        const auto b = groupOf[static_cast<std::size_t>(i + 1)];
        // A photo that no group lists has no link either.
        if (a != b || a < 0)
            return std::make_pair(i, i + 1);
    }
    return std::nullopt;
}

std::optional<std::size_t> ImageUnlikeTheFirst(std::string_view output, const std::vector<std::string>& images)
{
    for (const std::string_view refusal : {" channels, while ", " valued pixel, while "}) {
        const auto at = output.find(refusal);
        if (at == std::string_view::npos)
            continue;
        // The search is confined to the part of this line before the refusal, since the photo used
        // for comparison is named after it.
        const auto newline = output.rfind('\n', at);
        const std::size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
        // "caught exception: image PATH has 1" or "... image PATH uses UINT16"
        const std::string_view before = output.substr(lineStart, at - lineStart);
        for (std::size_t i = 0; i < images.size(); ++i) {
            // The space after the path keeps /a/1.jp from matching /a/1.jpg.
            if (before.find("image " + images[i] + " ") != std::string_view::npos)
                return i;
        }
    }
    return std::nullopt;
}

// Expects pairs with the smaller number first, as ParseProject makes them. Points (0, 1), (0, 1)
// and (1, 2) among 4 photos count 2, 1 and 0 for the neighbours, so (2, 3) is returned.
std::pair<int, int> WeakestNeighbours(const std::vector<std::pair<int, int>>& controlPoints, int count)
{
    std::map<std::pair<int, int>, int> perPair;
    for (const auto& pair : controlPoints)
        ++perPair[pair];
    // Stays the answer when there are no neighbours: (0, 0) for a single photo or none.
    std::pair<int, int> weakest{0, std::min(1, std::max(count - 1, 0))};
    int fewest = std::numeric_limits<int>::max();
    for (int i = 0; i + 1 < count; ++i) {
        const auto found = perPair.find({i, i + 1});
        const int points = found == perPair.end() ? 0 : found->second;
        // Strictly fewer, so the earliest of equally weak pairs is kept.
        if (points < fewest) {
            fewest = points;
            weakest = {i, i + 1};
        }
    }
    return weakest;
}

}  // namespace quiltwise
