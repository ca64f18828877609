#include "imaging/ImageFile.h"

#include "imaging/Decoders.h"
#include "handheld/TextEncoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace imaging {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Only regular files: a FIFO would block the open or the reads, and a device such as /dev/zero
// never ends.
FileHandle OpenRegularFile(const std::string& path, std::uint64_t& size)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    struct stat status { };
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return nullptr;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    FileHandle file(fdopen(descriptor, "rb"));
    if (!file)
        close(descriptor);
    return file;
}

// The detection order. ICO, GIF, TGA, PCX and WBMP would sit between these; they have no decoder
// here, so they never claim a file.
constexpr detail::Decoder kDetectionOrder[] = {
    detail::DecodeBmp,
    detail::DecodeJpeg,
    detail::DecodePng,
    detail::DecodeTiff,
};

}  // namespace

bool ImageFile::Load(const std::wstring& path, int format)
{
    Destroy();
    std::uint64_t size = 0;
    const FileHandle file = OpenRegularFile(ToMultiByte(path), size);
    if (!file)
        return false;
    const detail::Budget budget = detail::BudgetFor(m_limits, size);

    std::uint32_t width = 0;
    const bool triedJpeg = format == kFormatJpeg;
    if (triedJpeg && detail::DecodeJpeg(file.get(), budget, width)) {
        m_nWidth = width;
        return true;
    }
    for (const detail::Decoder decode : kDetectionOrder) {
        // The JPEG decoder gives the same answer on the same bytes; once is enough.
        if (triedJpeg && decode == detail::DecodeJpeg)
            continue;
        std::rewind(file.get());
        if (decode(file.get(), budget, width)) {
            m_nWidth = width;
            return true;
        }
    }
    return false;
}

}  // namespace imaging
