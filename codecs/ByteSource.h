#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace codecs {

// The bytes a decoder reads: a file or a block of memory, read forwards with seeks now and then.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Copies up to `size` bytes from the current position; how many, 0 at the end or on an error.
    virtual std::size_t Read(void* buffer, std::size_t size) = 0;
    // Moves to `offset` from the start; false, and the position as it was, beyond the end.
    virtual bool Seek(std::uint64_t offset) = 0;
    virtual std::uint64_t Position() const = 0;
    virtual std::uint64_t Size() const = 0;
};

// Bytes in memory that outlive the source.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes)
    {
    }

    std::size_t Read(void* buffer, std::size_t size) override;
    bool Seek(std::uint64_t offset) override;
    std::uint64_t Position() const override { return m_position; }
    std::uint64_t Size() const override { return m_bytes.size(); }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_position = 0;
};

// An open file descriptor of a regular file of `size` bytes, read through a buffer of its own from
// its current offset, taken as the start. The descriptor stays the caller's.
class DescriptorSource : public ByteSource {
public:
    DescriptorSource(int fd, std::uint64_t size);

    std::size_t Read(void* buffer, std::size_t size) override;
    bool Seek(std::uint64_t offset) override;
    std::uint64_t Position() const override { return m_bufferStart + m_bufferPosition; }
    std::uint64_t Size() const override { return m_size; }

private:
    // Reads at the file offset m_bufferStart + m_bufferEnd; 0 at the end or on an error.
    std::size_t ReadFile(void* buffer, std::size_t size);

    int m_fd;
    std::uint64_t m_origin;  // the descriptor's offset when it was handed over
    std::uint64_t m_size;
    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::size_t m_bufferSize;
    std::uint64_t m_bufferStart = 0;  // the position of m_buffer[0]
    std::size_t m_bufferPosition = 0;
    std::size_t m_bufferEnd = 0;
};

}  // namespace codecs
