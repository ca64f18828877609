#pragma once

#include "platform/FileStore.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One line of an INI file together with the comment lines that stood before it.
struct IniRecord {
    // Comment lines before this entry, each followed by "\n".
    std::string m_strComments;
    // ' ' for an ordinary entry, or the '#' / ';' of a commented-out section or key line.
    char m_chMarker = ' ';
    // A section line's own name; for a key line, the section in force where it stood.
    std::string m_strSection;
    // Empty for a section line.
    std::string m_strKey;
    std::string m_strValue;
    // A line that is neither a section nor a key line: m_strValue holds its trimmed text, and it
    // matches no section or key.
    bool m_bPlainText = false;

    bool operator==(const IniRecord&) const = default;
};

// How a file's lines end.
enum class IniLineEnd { kLf, kCrLf, kCr };

// The entries of one file in file order, the comment lines after the last of them, and the form
// that a rewrite keeps: a leading UTF-8 byte-order mark and the line end of the file's first line.
struct IniRecordList {
    std::vector<IniRecord> m_arrRecords;
    std::string m_strTrailingComments;
    bool m_bByteOrderMark = false;
    IniLineEnd m_eLineEnd = IniLineEnd::kLf;

    bool operator==(const IniRecordList&) const = default;
};

// Stateless reading and writing of INI files: every call reads the whole file and, to change it,
// replaces it whole, through `store` (the real file system unless a test passes another). Texts and
// file names are bytes; sections and keys match byte for byte, and spaces next to "=" belong to the
// key or value.
class CIniStore {
public:
    // Value of the first entry with that section and key; "" when there is none or the file
    // cannot be read.
    static std::string ReadValue(const std::string& key, const std::string& section, const std::string& file,
                                 platform::FileStore& store = platform::RealFileStore());
    // Sets the value (see SetValue) and replaces the file. False, and the file untouched, when it
    // cannot be read or replaced or the texts cannot be held; never creates a file.
    static bool WriteValue(const std::string& key, const std::string& value, const std::string& section,
                           const std::string& file, platform::FileStore& store = platform::RealFileStore());

    // Sets each key of `values` to its value in `section`, in order, as one SetValue per pair on
    // the file's entries would (a pair the format cannot hold is left out), reading the file once
    // and replacing it once without holding its entries. False, and the file as it was, when it
    // cannot be read or replaced; never creates a file.
    static bool WriteValues(const std::string& file, const std::string& section,
                            const std::vector<std::pair<std::string, std::string>>& values,
                            platform::FileStore& store = platform::RealFileStore());

    // Reads a regular file into `list`. False when it cannot be opened or read, or is larger than
    // kMaxFileSize; `list` is then left as it was.
    static bool LoadRecords(const std::string& file, IniRecordList& list,
                            platform::FileStore& store = platform::RealFileStore());
    // Replaces the file with `list` (FileStore::ReplaceWhole: the target of a symbolic link, its
    // permission bits kept, created when missing). False, and the file as it was, when that fails.
    static bool SaveRecords(const std::string& file, const IniRecordList& list,
                            platform::FileStore& store = platform::RealFileStore());
    // True when an entry has that section, or the file cannot be read.
    static bool SectionExists(const std::string& section, const std::string& file,
                              platform::FileStore& store = platform::RealFileStore());
    // True when an entry has that section and key, or the file cannot be read.
    static bool KeyExists(const std::string& key, const std::string& section, const std::string& file,
                          platform::FileStore& store = platform::RealFileStore());

    // The text without leading and trailing spaces, tabs, line feeds and carriage returns.
    static std::string TrimText(std::string_view text);

    // The entries of a file's contents, as LoadRecords reads them. Lines end with LF, CR LF or CR
    // alone; a leading UTF-8 byte-order mark is no part of the first line.
    static IniRecordList ParseRecords(std::string_view text);
    // The contents that SaveRecords writes. ParseRecords gives back the same list for any list
    // that ParseRecords or SetValue made.
    static std::string FormatRecords(const IniRecordList& list);
    // Reads the file once; values[i] becomes the value of the first entry with `section` and
    // keys[i] ("" when there is none), without holding the file's entries. False, and `values` as
    // it was, when the file cannot be read.
    static bool ReadValues(const std::string& file, const std::string& section,
                           const std::vector<std::string>& keys, std::vector<std::string>& values,
                           platform::FileStore& store = platform::RealFileStore());
    // Value of the first entry of `list` with that section and key; "" when there is none.
    static std::string GetValue(const IniRecordList& list, const std::string& key,
                                const std::string& section);
    // Sets the value of the first entry with that section and key; without one, inserts the key
    // directly under the section's first entry, or appends the section and the key. False, and
    // `list` unchanged, for texts that would not read back as written: an empty key, a line feed or
    // carriage return anywhere, "[" in the key or value, "=" in the key or section, "]" in the
    // section, a key that starts with white space, "#" or ";", or a value that ends in white space.
    static bool SetValue(IniRecordList& list, const std::string& key, const std::string& value,
                         const std::string& section);

    // The parsing core behind ParseRecords and ReadValues: sets the file's form (mark, line end,
    // trailing comments) in `form` and hands each entry to `take` in file order. The entry is
    // reused for the next line; `take` may move its texts away.
    static void ScanRecords(std::string_view text, IniRecordList& form,
                            const std::function<void(IniRecord& record)>& take);

    // Larger files are not read: settings files hold a handful of lines.
    static constexpr std::size_t kMaxFileSize = 16 * 1024 * 1024;
};
