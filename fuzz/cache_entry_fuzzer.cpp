// Thumbnail cache entries as any program that shares the cache may have written them: a PNG whose
// texts name the file it shows.
#include "thumbnails/ThumbnailCache.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    codecs::MemorySource source({ data, size });
    thumbnails::SourceFile file;
    file.uri = "file:///photos/a.jpg";
    file.mtime = 1700000000;
    const QImage image = thumbnails::ReadCacheEntry(source, file, 256);
    if (!image.isNull() && (image.width() > 256 || image.height() > 256))
        std::abort();
    return 0;
}
