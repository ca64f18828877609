/*
 * Reads and edits INI text while keeping its comments and the lines it cannot interpret.
 * ScanRecords is the one parser: it cuts the text into entries and hands each to a callback, which
 * either collects them into a list or works on them as they pass. RecordWriter is its counterpart
 * and turns entries back into text. An edit reads the whole file, changes entries in memory and
 * replaces the file in one call, so a failed read writes nothing. Blank lines and the spaces
 * around a line are not kept.
 */
#include "settings/CIniStore.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::string_view kTrimmed = " \t\n\r";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The result is a view into `text` and lives no longer than it does. The early return is needed
// because substr throws when it is asked to start at npos.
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

// Exact, case-sensitive comparison. Plain lines have an empty section and key, so without the flag
// they would match a search for an empty key outside any section. The marker is not compared.
bool Matches(const IniRecord& record, const std::string& key, const std::string& section)
{
    return !record.m_bPlainText && record.m_strSection == section && record.m_strKey == key;
}

// The first matching entry wins. The pointer goes into the list's vector and is stale once an
// entry is inserted or the list is replaced.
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
    // A line is trimmed before it is split, so a blank at the key's start or the value's end would
    // be lost, while one beside the "=" survives.
    if (key.empty() || Contains(kTrimmed, key.front()) || IsComment(key.front()))
        return false;
    if (!value.empty() && Contains(kTrimmed, value.back()))
        return false;
    for (const std::string* text : {&key, &value, &section}) {
        if (Contains(*text, '\n') || Contains(*text, '\r'))
            return false;
    }
    // The first "=" ends the key, so a value may hold "=" but a key may not. A "[" anywhere turns
    // the line into a section line, and the first "]" ends the section's name.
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
    // For "[a=b]" the section is "a=b", the key "a" and the value "b": 3 == 1 + 1 + 1, and the
    // parts fit. The length test comes first because it also keeps the index into the section
    // within range.
    return section.size() == record.m_strKey.size() + 1 + record.m_strValue.size()
        && section.starts_with(record.m_strKey) && section[record.m_strKey.size()] == '='
        && section.ends_with(record.m_strValue);
}

// Writes entries in a file's form: its byte-order mark and its line end.
class RecordWriter {
public:
    // Takes only the mark and the line end from `form`, not its entries, so a form filled by a
    // finished ScanRecords is enough.
    explicit RecordWriter(const IniRecordList& form)
        : m_bByteOrderMark(form.m_bByteOrderMark)
        , m_lineEnd(form.m_eLineEnd == IniLineEnd::kCrLf     ? "\r\n"
                        : form.m_eLineEnd == IniLineEnd::kCr ? "\r"
                                                             : "\n")
    {
        if (m_bByteOrderMark)
            m_text += kByteOrderMark;
    }

    void Add(const IniRecord& record)
    {
        AddLines(record.m_strComments);
        if (record.m_bPlainText) {
            m_text += record.m_strValue;
        } else {
            // ScanRecords gives an ordinary line the marker ' ', so "a=1" is written as " a=1" and
            // reads back the same after trimming. For "# a=1" the marker is '#' and the line
            // becomes "#a=1".
            m_text += record.m_chMarker;
            if (WrittenBracketed(record)) {
                m_text += '[';
                m_text += record.m_strSection;
                m_text += ']';
            } else {
                m_text += record.m_strKey;
                m_text += '=';
                m_text += record.m_strValue;
            }
        }
        m_text += m_lineEnd;
    }

    // Call it once, after the last Add: the text is moved out of the writer.
    std::string Finish(std::string_view trailingComments)
    {
        AddLines(trailingComments);
        // A plain first line that begins with the mark's bytes must not read back as a mark; the
        // space is trimmed away when it is read.
        if (!m_bByteOrderMark && m_text.starts_with(kByteOrderMark))
            m_text.insert(0, 1, ' ');
        return std::move(m_text);
    }

private:
    // Comment blocks hold "\n" after each line; the file gets its own line end.
    void AddLines(std::string_view lines)
    {
        for (size_t end = lines.find('\n'); end != std::string_view::npos; end = lines.find('\n')) {
            m_text.append(lines.substr(0, end));
            m_text += m_lineEnd;
            lines.remove_prefix(end + 1);
        }
        m_text.append(lines);
    }

    bool m_bByteOrderMark;
    std::string_view m_lineEnd;
    std::string m_text;
};

IniRecord KeyLine(const std::string& section, const std::string& key, const std::string& value)
{
    IniRecord record;
    record.m_strSection = section;
    record.m_strKey = key;
    record.m_strValue = value;
    return record;
}

}  // namespace

std::string CIniStore::TrimText(std::string_view text)
{
    return std::string(Trim(text));
}

// Calls `take` once for each line that is neither blank nor a pure comment, in file order. It is
// the same object every time, so a callback must copy or move out what it wants to keep; it may
// also change the entry freely, since the fields are set anew for the next line. The mark is known
// at once, but the line end and the trailing comments are final only after the return.
void CIniStore::ScanRecords(std::string_view text, IniRecordList& form,
                            const std::function<void(IniRecord& record)>& take)
{
    form.m_bByteOrderMark = text.starts_with(kByteOrderMark);
    if (form.m_bByteOrderMark)
        text.remove_prefix(kByteOrderMark.size());
    form.m_eLineEnd = IniLineEnd::kLf;
    bool lineEndKnown = false;
    bool anyEntry = false;
    std::string pending;
    std::string section;
    // One entry object for the whole file: its strings keep their buffers from line to line.
    IniRecord record;
    while (!text.empty()) {
        // Lines end with LF, CR LF or CR alone, as the editor that wrote the file chose.
        const auto lineBreak
            = std::find_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; });
        const auto end = static_cast<size_t>(lineBreak - text.begin());
        std::string_view line = text.substr(0, end);
        size_t next = text.size();
        if (end < text.size()) {
            // CR LF has to count as one break: for "a\r\nb" the break is at 1 and the next line
            // starts at 3. Taken singly, the CR would make the file look like one with CR line
            // ends.
            const bool crLf = text.substr(end).starts_with("\r\n");
            // Only the first break decides, so a file with mixed line ends is written back with
            // the first kind throughout.
            if (!lineEndKnown)
                form.m_eLineEnd
                    = crLf ? IniLineEnd::kCrLf : (text[end] == '\r' ? IniLineEnd::kCr : IniLineEnd::kLf);
            lineEndKnown = true;
            next = end + (crLf ? 2 : 1);
        }
        text.remove_prefix(next);
        line = Trim(line);
        // A blank line does not end a comment block: comments above it still go to the next entry
        // below.
        if (line.empty())
            continue;

        record.m_chMarker = ' ';
        record.m_strSection.clear();
        record.m_strKey.clear();
        record.m_strValue.clear();
        record.m_bPlainText = false;
        if (IsComment(line.front())) {
            // A comment with "[" or "=" is taken as an entry with a marker: "#a=1" becomes key "a"
            // with marker '#'. Other comments wait in `pending` for the entry that follows them.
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
            // `section` outlives this turn of the loop and applies to the following lines until
            // another line with "[" replaces it.
            section.assign(line);
            record.m_strSection = section;
            entry = true;
        }
        // After a bracketed line only the text between the brackets is searched, so "[a=b]" gives
        // a key too. "a=b=c" splits into "a" and "b=c". Blanks beside the "=" stay: "a = 1" has
        // the key "a " and the value " 1".
        const size_t equals = line.find('=');
        if (equals != std::string_view::npos) {
            record.m_strSection = section;
            record.m_strKey.assign(line.substr(0, equals));
            record.m_strValue.assign(line.substr(equals + 1));
            entry = true;
        }
        if (!entry) {
            record.m_bPlainText = true;
            record.m_strValue.assign(line);
        }
        // The swap leaves the previous entry's comments in `pending`; without the clear they would
        // be repeated above the next entry.
        record.m_strComments.swap(pending);
        pending.clear();
        anyEntry = true;
        take(record);
    }
    // Comments below the last entry have no entry to belong to, so the form carries them.
    form.m_strTrailingComments = std::move(pending);
    // With no line to write, no line end could come back.
    if (!anyEntry && form.m_strTrailingComments.empty())
        form.m_eLineEnd = IniLineEnd::kLf;
}

IniRecordList CIniStore::ParseRecords(std::string_view text)
{
    IniRecordList list;
    // At most one entry per line: no reallocation while a large file is read.
    const auto lines
        = std::max(std::count(text.begin(), text.end(), '\n'), std::count(text.begin(), text.end(), '\r'));
    // The larger count is used, not the sum, because CR LF brings one of each: "a\r\nb\r\n" counts
    // 2 and reserves 3.
    list.m_arrRecords.reserve(1 + static_cast<size_t>(lines));
    ScanRecords(text, list, [&list](IniRecord& record) { list.m_arrRecords.push_back(std::move(record)); });
    return list;
}

// Fills `values` in the order of `keys`. A key without an entry gives an empty string, just as an
// empty value does. When the file cannot be read, `values` is left as it was.
bool CIniStore::ReadValues(const std::string& file, const std::string& section,
                           const std::vector<std::string>& keys, std::vector<std::string>& values,
                           platform::FileStore& store)
{
    std::string contents;
    if (!store.ReadRegularFile(file, kMaxFileSize, contents))
        return false;
    std::vector<std::string> found(keys.size());
    std::vector<bool> matched(keys.size(), false);
    IniRecordList form;
    ScanRecords(contents, form, [&](IniRecord& record) {
        if (record.m_bPlainText || record.m_strSection != section)
            return;
        for (size_t i = 0; i < keys.size(); ++i) {
            // The flag, not an empty `found`, tells that a key is done: with "a=" followed by
            // "a=2" the first entry counts and the result is empty.
            if (!matched[i] && record.m_strKey == keys[i]) {
                matched[i] = true;
                found[i] = record.m_strValue;
            }
        }
    });
    values = std::move(found);
    return true;
}

std::string CIniStore::FormatRecords(const IniRecordList& list)
{
    RecordWriter writer(list);
    for (const IniRecord& record : list.m_arrRecords)
        writer.Add(record);
    return writer.Finish(list.m_strTrailingComments);
}

// Refuses a text the format cannot hold before anything is changed. An existing entry gets only a
// new value and keeps its place, marker and comments.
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
    IniRecord keyLine = KeyLine(section, key, value);
    // The new line goes under the section's first entry, so setting "a" and then "b" in a bare
    // "[S]" leaves "[S]", "b", "a". The insertion invalidates the iterator, hence the immediate
    // return.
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

bool CIniStore::LoadRecords(const std::string& file, IniRecordList& list, platform::FileStore& store)
{
    std::string contents;
    if (!store.ReadRegularFile(file, kMaxFileSize, contents))
        return false;
    list = ParseRecords(contents);
    return true;
}

bool CIniStore::SaveRecords(const std::string& file, const IniRecordList& list, platform::FileStore& store)
{
    return store.ReplaceWhole(file, FormatRecords(list));
}

// An unreadable file, a missing key and an empty value all give an empty string.
std::string CIniStore::ReadValue(const std::string& key, const std::string& section, const std::string& file,
                                 platform::FileStore& store)
{
    IniRecordList list;
    if (!LoadRecords(file, list, store))
        return {};
    return GetValue(list, key, section);
}

std::string CIniStore::GetValue(const IniRecordList& list, const std::string& key, const std::string& section)
{
    const IniRecord* record = FindRecord(list, key, section);
    return record ? record->m_strValue : std::string();
}

bool CIniStore::WriteValue(const std::string& key, const std::string& value, const std::string& section,
                           const std::string& file, platform::FileStore& store)
{
    // One read: a file that changes between reads must not decide where the value goes.
    IniRecordList list;
    // The chain stops at the first failure: a file that cannot be read or a value that is refused
    // leads to no save.
    return LoadRecords(file, list, store) && SetValue(list, key, value, section)
        && SaveRecords(file, list, store);
}

// Also true when the file cannot be read, so only false is certain: the file was read and has no
// entry in that section.
bool CIniStore::SectionExists(const std::string& section, const std::string& file, platform::FileStore& store)
{
    IniRecordList list;
    return !LoadRecords(file, list, store) || HasSection(list, section);
}

// As with SectionExists, an unreadable file gives true.
bool CIniStore::KeyExists(const std::string& key, const std::string& section, const std::string& file,
                          platform::FileStore& store)
{
    IniRecordList list;
    return !LoadRecords(file, list, store) || FindRecord(list, key, section) != nullptr;
}

// Works on the text in two passes without building a list of its entries. Pairs the format cannot
// hold are skipped and do not make the result false; that happens only when the read or the
// replacement fails.
bool CIniStore::WriteValues(const std::string& file, const std::string& section,
                            const std::vector<std::pair<std::string, std::string>>& values,
                            platform::FileStore& store)
{
    std::string contents;
    if (!store.ReadRegularFile(file, kMaxFileSize, contents))
        return false;
    // What SetValue would keep of each pair; a repeated key changes the entry its first pair made.
    std::vector<std::pair<std::string, std::string>> kept;
    for (const auto& pair : values) {
        if (!CanHold(pair.first, pair.second, section))
            continue;
        const auto earlier = std::find_if(kept.begin(), kept.end(),
                                          [&pair](const auto& other) { return other.first == pair.first; });
        if (earlier != kept.end())
            earlier->second = pair.second;
        else
            kept.push_back(pair);
    }

    // First pass: which keys have an entry.
    std::vector<bool> present(kept.size(), false);
    IniRecordList form;
    ScanRecords(contents, form, [&](IniRecord& record) {
        if (record.m_bPlainText || record.m_strSection != section)
            return;
        for (size_t i = 0; i < kept.size(); ++i) {
            if (record.m_strKey == kept[i].first)
                present[i] = true;
        }
    });
    // A missing key goes directly under the section's first entry, above the keys set before it.
    std::vector<IniRecord> inserted;
    // Runs backwards to match repeated SetValue calls, each of which inserts above the one before.
    // With "[S]", "b=1" in the file and a=5, b=2, c=3 to set, `inserted` is c, a and the file
    // becomes "[S]", c=3, a=5, b=2.
    for (size_t i = kept.size(); i-- > 0;) {
        if (!present[i])
            inserted.push_back(KeyLine(section, kept[i].first, kept[i].second));
    }

    // Second pass: the file again, with the values set and the missing keys in their place.
    RecordWriter writer(form);
    // Marks the keys already written, so that only the first entry of a repeated key changes, the
    // one a lookup finds.
    std::vector<bool> set(kept.size(), false);
    bool anchorSeen = false;
    IniRecordList again;
    ScanRecords(contents, again, [&](IniRecord& record) {
        const bool inSection = !record.m_bPlainText && record.m_strSection == section;
        for (size_t i = 0; inSection && i < kept.size(); ++i) {
            if (!set[i] && record.m_strKey == kept[i].first) {
                set[i] = true;
                record.m_strValue = kept[i].second;
                break;
            }
        }
        writer.Add(record);
        // Stands after the Add above, so that the section's first line comes before the new keys.
        if (inSection && !anchorSeen) {
            anchorSeen = true;
            for (const IniRecord& key : inserted)
                writer.Add(key);
        }
    });
    // Without an entry in the section no key was present either, so `inserted` holds every kept
    // pair. The section line must come first, or the keys would read back as part of the section
    // before it.
    if (!anchorSeen && !inserted.empty()) {
        IniRecord sectionLine;
        sectionLine.m_strSection = section;
        writer.Add(sectionLine);
        for (const IniRecord& key : inserted)
            writer.Add(key);
    }
    // The replacement happens even when no pair was kept; the file then changes only in its form,
    // such as lost blank lines.
    return store.ReplaceWhole(file, writer.Finish(form.m_strTrailingComments));
}
