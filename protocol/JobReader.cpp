#include "protocol/JobReader.h"

#include <charconv>

namespace protocol {
namespace {

// A "%d" number as the application prints it: an optional minus sign and digits, nothing else.
bool ParseDecimal(std::string_view text, int& value)
{
    if (text.empty() || text.front() == '+')
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

Job Damaged()
{
    return Job{JobError::Damaged, 0, {}};
}

}  // namespace

Job ParseJob(std::string_view bytes)
{
    if (bytes.size() > kMaxJobFileBytes)
        return Damaged();

    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const auto end = bytes.find("\r\n");
        if (end == std::string_view::npos)
            return Damaged();  // a last line without its CR LF, or LF-only line ends
        const std::string_view line = bytes.substr(0, end);
        // A bare CR or LF inside a line means the line ends were not CR LF; a path never holds them
        // as the application writes it.
        if (line.find_first_of("\r\n") != std::string_view::npos)
            return Damaged();
        lines.push_back(line);
        bytes.remove_prefix(end + 2);
    }

    int count = 0;
    if (lines.empty() || !ParseDecimal(lines[0], count) || count < 0 || count > kMaxJobPhotos)
        return Damaged();
    if (count == 0)
        return lines.size() == 1 ? Job{JobError::TooFewPhotos, 0, {}} : Damaged();

    int width = 0;
    if (lines.size() != static_cast<std::size_t>(count) + 2 || !ParseDecimal(lines[1], width) || width <= 0)
        return Damaged();
    Job job;
    job.width = width;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        if (lines[i].empty() || lines[i].find('\0') != std::string_view::npos)
            return Damaged();
        job.paths.emplace_back(lines[i]);
    }
    if (count < 2)
        return Job{JobError::TooFewPhotos, 0, {}};
    return job;
}

}  // namespace protocol
