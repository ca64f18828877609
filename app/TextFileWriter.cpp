/*
 * Gathers lines in memory between opening and closing, and touches the file store only on closing.
 */
#include "app/TextFileWriter.h"

#include <utility>

bool TextFileWriter::OpenWriter(const char* path, const char* mode)
{
    CloseWriter();
    if (std::string_view(mode) != "w")
        return false;
    m_strPath = path;
    m_strText.clear();
    m_bOpen = true;
    return true;
}

bool TextFileWriter::WriteLine(std::string_view text)
{
    if (!m_bOpen)
        return false;
    m_strText.append(text);
    m_strText += "\r\n";
    return true;
}

bool TextFileWriter::CloseWriter()
{
    if (!m_bOpen)
        return false;
    // Cleared first, so the destructor's call after an explicit close stores nothing again.
    m_bOpen = false;
    const std::string text = std::exchange(m_strText, {});
    return m_store.ReplaceWhole(m_strPath, text);
}
