#include "companions/quiltwise/PanoramaThumbnail.h"

#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailReader.h"

namespace quiltwise {

bool StoreThumbnail(const std::string& path)
{
    thumbnails::SourceFile source;
    const QByteArray bytes = QByteArray::fromStdString(path);
    if (!thumbnails::ThumbnailCache::Describe(bytes, source))
        return false;
    constexpr int kLarge = 256;
    constexpr int kNormal = 128;
    // Panoramas are far wider than photos; their pixels beyond the reader's default still fit one
    // band at a time.
    thumbnails::ReaderLimits limits;
    limits.maxPixels = 600'000'000;
    const QImage large = thumbnails::ReadThumbnailOfFile(path, kLarge, limits);
    if (large.isNull())
        return false;
    const thumbnails::ThumbnailCache cache;
    const QImage normal = large.width() <= kNormal && large.height() <= kNormal
        ? large
        : large.scaled(kNormal, kNormal, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const bool storedLarge = cache.Store(source, large);
    const bool storedNormal = cache.Store(source, normal);
    return storedLarge && storedNormal;
}

}  // namespace quiltwise
