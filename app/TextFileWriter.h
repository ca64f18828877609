#pragma once

#include "platform/FileStore.h"

#include <string>
#include <string_view>

// Writes lines of multi-byte text, each ending with CR LF, bytes as they are (no byte-order mark,
// no translation), into one file that CloseWriter replaces whole through the file store: a reader
// never sees part of it. A writer that is not open writes nothing.
class TextFileWriter {
public:
    // `store` is not owned and outlives the writer.
    explicit TextFileWriter(platform::FileStore& store = platform::RealFileStore())
        : m_store(store)
    {
    }
    // Closes, and so stores, an open file.
    ~TextFileWriter() { CloseWriter(); }
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    // Starts the file `path`. `mode` must be "w" (created if missing, rewritten whole), the one
    // mode a whole replacement can honour; false for any other, and the writer stays closed.
    bool OpenWriter(const char* path, const char* mode);
    // Adds the bytes of `text`, then CR and LF. False when the writer is not open.
    bool WriteLine(std::string_view text);
    // Replaces the file with the lines written and closes. True when it was open and the file is
    // stored in full; otherwise the earlier file stays as it was.
    bool CloseWriter();

private:
    platform::FileStore& m_store;
    bool m_bOpen = false;
    std::string m_strPath;
    std::string m_strText;
};
