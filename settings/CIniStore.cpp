#include "CIniStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace {

constexpr std::string_view kTrimmed = " \t\n\r";

std::string_view Trim(std::string_view text)
{
    const size_t first = text.find_first_not_of(kTrimmed);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kTrimmed) - first + 1);
}

bool Contains(std::string_view text, char ch)
{
    return text.find(ch) != std::string_view::npos;
}

bool IsComment(char ch)
{
    return ch == '#' || ch == ';';
}

bool Matches(const IniRecord& record, const std::string& key, const std::string& section)
{
    return !record.m_bPlainText && record.m_strSection == section && record.m_strKey == key;
}

const IniRecord* FindRecord(const IniRecordList& list, const std::string& key, const std::string& section)
{
    for (const IniRecord& record : list.m_arrRecords) {
        if (Matches(record, key, section))
            return &record;
    }
    return nullptr;
}

bool HasSection(const IniRecordList& list, const std::string& section)
{
    for (const IniRecord& record : list.m_arrRecords) {
        if (!record.m_bPlainText && record.m_strSection == section)
            return true;
    }
    return false;
}

// The format has no escapes: these are the texts whose written line would read back as something
// else, or as more than one line.
bool CanHold(const std::string& key, const std::string& value, const std::string& section)
{
    if (key.empty() || Contains(kTrimmed, key.front()) || IsComment(key.front()))
        return false;
    if (!value.empty() && Contains(kTrimmed, value.back()))
        return false;
    for (const std::string* text : {&key, &value, &section}) {
        if (Contains(*text, '\n'))
            return false;
    }
    return !Contains(key, '=') && !Contains(key, '[') && !Contains(value, '[') && !Contains(section, '=')
        && !Contains(section, ']');
}

// A bracketed line that holds "=" is a section and a key at once; only the bracketed form reads
// back as both. Any other line with an empty key and value is a section line, unless the section
// has "=", in which case it was written as a bare "=".
bool WrittenBracketed(const IniRecord& record)
{
    const std::string& section = record.m_strSection;
    if (record.m_strKey.empty() && record.m_strValue.empty() && !Contains(section, '='))
        return true;
    return section.size() == record.m_strKey.size() + 1 + record.m_strValue.size()
        && section.starts_with(record.m_strKey) && section[record.m_strKey.size()] == '='
        && section.ends_with(record.m_strValue);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return m_fd; }
    // Closes now, so that a failing close can be told.
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0;
    }

private:
    int m_fd;
};

bool ReadWhole(const std::string& file, std::string& contents)
{
    // Non-blocking, so that a FIFO in the file's place cannot hang the start-up.
    const FileDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status {};
    if (fd.Get() < 0 || fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_size > CIniStore::kMaxFileSize)
        return false;
    std::string buffer;
    char chunk[8192];
    for (;;) {
        const ssize_t count = read(fd.Get(), chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            break;
        buffer.append(chunk, static_cast<size_t>(count));
        // The file may grow while it is read.
        if (buffer.size() > static_cast<size_t>(CIniStore::kMaxFileSize))
            return false;
    }
    contents = std::move(buffer);
    return true;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(count));
    }
    return true;
}

// The file that a replacement must land on: the final target when `file` is a symbolic link, so
// the link stays a link.
std::string ReplacementTarget(const std::string& file)
{
    struct stat status {};
    if (lstat(file.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return file;
    char* resolved = realpath(file.c_str(), nullptr);
    if (!resolved)
        return file;
    std::string target = resolved;
    std::free(resolved);
    return target;
}

// The folder to sync after a rename: "." for a bare name, "/" for a file in the root.
std::string ContainingFolder(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a new file beside `target` for the replacement; its name goes to `name`.
int CreateTemporaryBeside(const std::string& target, std::string& name)
{
    const size_t slash = target.rfind('/');
    const std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    static std::atomic<unsigned> counter = 0;
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix + "." + base + "." + std::to_string(getpid()) + "." + std::to_string(now) + "."
            + std::to_string(counter++) + ".tmp";
        // 0666 lets the umask decide for a new file; an existing file's bits are copied later.
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

}  // namespace

std::string CIniStore::TrimText(std::string_view text)
{
    return std::string(Trim(text));
}

IniRecordList CIniStore::ParseRecords(std::string_view text)
{
    IniRecordList list;
    std::string pending;
    std::string section;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty())
            continue;

        IniRecord record;
        if (IsComment(line.front())) {
            if (!Contains(line, '[') && !Contains(line, '=')) {
                pending.append(line);
                pending += '\n';
                continue;
            }
            record.m_chMarker = line.front();
            line = Trim(line.substr(1));
        }

        bool entry = false;
        if (Contains(line, '[')) {
            // The first character goes whatever it is; a line without "]" keeps the rest.
            line.remove_prefix(1);
            line = line.substr(0, line.find(']'));
            section = std::string(line);
            record.m_strSection = section;
            entry = true;
        }
        const size_t equals = line.find('=');
        if (equals != std::string_view::npos) {
            record.m_strSection = section;
            record.m_strKey = std::string(line.substr(0, equals));
            record.m_strValue = std::string(line.substr(equals + 1));
            entry = true;
        }
        if (!entry) {
            record.m_bPlainText = true;
            record.m_strValue = std::string(line);
        }
        record.m_strComments = std::move(pending);
        pending.clear();
        list.m_arrRecords.push_back(std::move(record));
    }
    list.m_strTrailingComments = std::move(pending);
    return list;
}

std::string CIniStore::FormatRecords(const IniRecordList& list)
{
    std::string text;
    for (const IniRecord& record : list.m_arrRecords) {
        text += record.m_strComments;
        if (record.m_bPlainText) {
            text += record.m_strValue;
        } else {
            text += record.m_chMarker;
            if (WrittenBracketed(record)) {
                text += '[';
                text += record.m_strSection;
                text += ']';
            } else {
                text += record.m_strKey;
                text += '=';
                text += record.m_strValue;
            }
        }
        text += '\n';
    }
    text += list.m_strTrailingComments;
    return text;
}

bool CIniStore::SetValue(IniRecordList& list, const std::string& key, const std::string& value,
                         const std::string& section)
{
    if (!CanHold(key, value, section))
        return false;
    std::vector<IniRecord>& records = list.m_arrRecords;
    for (IniRecord& record : records) {
        if (Matches(record, key, section)) {
            record.m_strValue = value;
            return true;
        }
    }
    IniRecord keyLine;
    keyLine.m_strSection = section;
    keyLine.m_strKey = key;
    keyLine.m_strValue = value;
    for (auto anchor = records.begin(); anchor != records.end(); ++anchor) {
        if (!anchor->m_bPlainText && anchor->m_strSection == section) {
            records.insert(anchor + 1, std::move(keyLine));
            return true;
        }
    }
    IniRecord sectionLine;
    sectionLine.m_strSection = section;
    records.push_back(std::move(sectionLine));
    records.push_back(std::move(keyLine));
    return true;
}

bool CIniStore::LoadRecords(const std::string& file, IniRecordList& list)
{
    std::string contents;
    if (!ReadWhole(file, contents))
        return false;
    list = ParseRecords(contents);
    return true;
}

bool CIniStore::SaveRecords(const std::string& file, const IniRecordList& list)
{
    if (file.empty())
        return false;
    const std::string target = ReplacementTarget(file);
    struct stat existing {};
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (exists) {
        // The rename would replace a file that we may not write, or a folder.
        if (!S_ISREG(existing.st_mode))
            return false;
        const FileDescriptor probe(open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (probe.Get() < 0)
            return false;
    }

    std::string temporary;
    FileDescriptor fd(CreateTemporaryBeside(target, temporary));
    if (fd.Get() < 0)
        return false;
    bool written = WriteAll(fd.Get(), FormatRecords(list));
    if (written && exists)
        written = fchmod(fd.Get(), existing.st_mode & 07777) == 0;
    // Synced before the rename, so a crash leaves the old contents or the new, never a torn file.
    written = written && fsync(fd.Get()) == 0;
    written = fd.Close() && written;
    if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    const FileDescriptor folder(open(ContainingFolder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0)
        fsync(folder.Get());
    return true;
}

std::string CIniStore::ReadValue(const std::string& key, const std::string& section, const std::string& file)
{
    IniRecordList list;
    if (!LoadRecords(file, list))
        return {};
    const IniRecord* record = FindRecord(list, key, section);
    return record ? record->m_strValue : std::string();
}

bool CIniStore::WriteValue(const std::string& key, const std::string& value, const std::string& section,
                           const std::string& file)
{
    // One read: a file that changes between reads must not decide where the value goes.
    IniRecordList list;
    return LoadRecords(file, list) && SetValue(list, key, value, section) && SaveRecords(file, list);
}

bool CIniStore::SectionExists(const std::string& section, const std::string& file)
{
    IniRecordList list;
    return !LoadRecords(file, list) || HasSection(list, section);
}

bool CIniStore::KeyExists(const std::string& key, const std::string& section, const std::string& file)
{
    IniRecordList list;
    return !LoadRecords(file, list) || FindRecord(list, key, section) != nullptr;
}
