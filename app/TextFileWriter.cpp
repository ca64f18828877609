#include "TextFileWriter.h"

#include <unistd.h>

bool TextFileWriter::OpenWriter(const char* path, const char* mode)
{
    CloseWriter();
    m_pStream = std::fopen(path, mode);
    return m_pStream != nullptr;
}

bool TextFileWriter::WriteLine(std::string_view text)
{
    if (!m_pStream)
        return false;
    const bool textWritten = std::fwrite(text.data(), 1, text.size(), m_pStream) == text.size();
    const bool endWritten = std::fputc('\r', m_pStream) != EOF && std::fputc('\n', m_pStream) != EOF;
    return textWritten && endWritten;
}

bool TextFileWriter::CloseWriter()
{
    if (!m_pStream)
        return false;
    // A full disk often shows only when the buffer is flushed or the data is synced, not at fwrite.
    const bool flushed = std::fflush(m_pStream) == 0 && !std::ferror(m_pStream);
    const bool synced = flushed && fsync(fileno(m_pStream)) == 0;
    const bool closed = std::fclose(m_pStream) == 0;
    m_pStream = nullptr;
    return synced && closed;
}
