#pragma once

#include <cstdio>
#include <string_view>

// Writes lines of multi-byte text to one C stream, each ending with CR LF, bytes as they are (no
// byte-order mark, no translation). A writer whose stream is not open writes nothing.
class TextFileWriter {
public:
    TextFileWriter() = default;
    ~TextFileWriter() { CloseWriter(); }
    TextFileWriter(const TextFileWriter&) = delete;
    TextFileWriter& operator=(const TextFileWriter&) = delete;

    // Opens `path` with fopen and `mode`; false when that fails, and the writer stays closed.
    bool OpenWriter(const char* path, const char* mode);
    // Writes the bytes of `text`, then CR and LF. True when the stream took all of them.
    bool WriteLine(std::string_view text);
    // Flushes the stream to the disk and closes it. True when it was open and every byte it took
    // has been stored.
    bool CloseWriter();

private:
    std::FILE* m_pStream = nullptr;
};
