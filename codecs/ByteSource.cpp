/*
 * Copies bytes to the caller from a memory span or, through a single buffer, from a file
 * descriptor. The file side uses pread at offsets it computes, so the descriptor's own offset is
 * read once at construction and not moved. Seek touches only the bookkeeping; file access waits
 * for the next Read.
 */
#include "codecs/ByteSource.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace codecs {

std::size_t MemorySource::Read(void* buffer, std::size_t size)
{
    // Cannot underflow: Seek refuses offsets past the end, and a read advances by no more than
    // what remained.
    const std::size_t count = std::min(size, m_bytes.size() - m_position);
    if (count > 0)
        std::memcpy(buffer, m_bytes.data() + m_position, count);
    m_position += count;
    return count;
}

bool MemorySource::Seek(std::uint64_t offset)
{
    if (offset > m_bytes.size())
        return false;
    m_position = static_cast<std::size_t>(offset);
    return true;
}

namespace {

// As a stdio stream's: decoders ask for a few bytes at a time (chunk headers, markers).
constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

DescriptorSource::DescriptorSource(int fd, std::uint64_t size)
    : m_fd(fd)
    , m_size(size)
{
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    m_origin = offset > 0 ? static_cast<std::uint64_t>(offset) : 0;
    // A size of 1000 handed over at offset 200 leaves positions 0 to 800.
    m_size = m_size > m_origin ? m_size - m_origin : 0;
    // A small file (a cached thumbnail) needs no more than itself.
    m_bufferSize = static_cast<std::size_t>(std::clamp<std::uint64_t>(m_size, 1, kBufferSize));
    m_buffer = std::make_unique_for_overwrite<std::uint8_t[]>(m_bufferSize);
}

std::size_t DescriptorSource::ReadFile(void* buffer, std::size_t size)
{
    const auto offset = static_cast<off_t>(m_origin + m_bufferStart + m_bufferEnd);
    for (;;) {
        const ssize_t count = ::pread(m_fd, buffer, size, offset);
        if (count < 0 && errno == EINTR)
            continue;
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }
}

std::size_t DescriptorSource::Read(void* buffer, std::size_t size)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        if (m_bufferPosition == m_bufferEnd) {
            // Folding the spent length into the start keeps Position() unchanged and puts
            // ReadFile's offset at the next unread byte.
            m_bufferStart += m_bufferEnd;
            m_bufferPosition = m_bufferEnd = 0;
            // A large read goes straight to the caller's memory.
            if (size - done >= m_bufferSize) {
                const std::size_t count = ReadFile(out + done, size - done);
                m_bufferStart += count;
                // A short count from the file is returned as it is, without another try.
                return done + count;
            }
            m_bufferEnd = ReadFile(m_buffer.get(), m_bufferSize);
            if (m_bufferEnd == 0)
                break;
        }
        const std::size_t count = std::min(size - done, m_bufferEnd - m_bufferPosition);
        std::memcpy(out + done, m_buffer.get() + m_bufferPosition, count);
        m_bufferPosition += count;
        done += count;
    }
    return done;
}

bool DescriptorSource::Seek(std::uint64_t offset)
{
    if (offset > m_size)
        return false;
    // The buffer's end counts as inside: with start 4096 and end 1000, offset 5096 sets the index
    // to 1000, and the next Read refills from there.
    if (offset >= m_bufferStart && offset <= m_bufferStart + m_bufferEnd) {
        m_bufferPosition = static_cast<std::size_t>(offset - m_bufferStart);
        return true;
    }
    m_bufferStart = offset;
    m_bufferPosition = m_bufferEnd = 0;
    return true;
}

}  // namespace codecs
