#include "thumbnails/ThumbnailCache.h"

#include "codecs/Png.h"
#include "platform/FileStore.h"
#include "platform/UserFolders.h"
#include "thumbnails/Downsampler.h"
#include "thumbnails/ThumbnailReader.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageWriter>

#include <array>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace thumbnails {

namespace {

struct Flavour {
    const char* folder;
    int size;
};
constexpr std::array<Flavour, 4> kFlavours{
    {{"normal", 128}, {"large", 256}, {"x-large", 512}, {"xx-large", 1024}}};

// Entries bigger than this are not read: even an x-large PNG is well under it, and it bounds the
// work that text chunks of a hostile entry can cause.
constexpr std::uint64_t kMaxEntryBytes = 2 << 20;
// x-large is the largest flavour read back; xx-large would cost more to decode than to remake.
constexpr int kMaxReadFlavour = 512;

const char kUriKey[] = "Thumb::URI";
const char kMTimeKey[] = "Thumb::MTime";
const char kSizeKey[] = "Thumb::Size";

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// An entry's pixels as the PNG holds them: RGB32 when every pixel is opaque, else ARGB32.
class EntryImage : public codecs::RowSink {
public:
    bool Start(std::uint32_t width, std::uint32_t height, codecs::PixelLayout) override
    {
        m_image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
        return !m_image.isNull();
    }
    void Row(std::uint32_t y, std::uint32_t x, std::uint32_t count, const std::uint8_t* rgba) override
    {
        auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(static_cast<int>(y))) + x;
        for (std::uint32_t i = 0; i < count; ++i, rgba += 4) {
            line[i] = qRgba(rgba[0], rgba[1], rgba[2], rgba[3]);
            m_bOpaque = m_bOpaque && rgba[3] == 255;
        }
    }
    // An opaque ARGB32 pixel has the bits of its RGB32 self: no copy.
    QImage Result()
    {
        if (m_bOpaque)
            m_image.reinterpretAsFormat(QImage::Format_RGB32);
        return m_image;
    }

private:
    QImage m_image;
    bool m_bOpaque = true;
};

// The entry at `path`, read as ReadCacheEntry reads it; a symbolic link is not followed.
QImage ReadEntry(const QByteArray& path, const SourceFile& file, int maxEdge)
{
    std::uint64_t size = 0;
    const platform::FileDescriptor fd
        = platform::OpenRegularFile(path.toStdString(), size, platform::LinkPolicy::kRefuse);
    if (!fd.IsOpen() || size > kMaxEntryBytes)
        return {};
    codecs::DescriptorSource source(fd.Get(), size);
    return ReadCacheEntry(source, file, maxEdge);
}

}  // namespace

QImage ReadCacheEntry(codecs::ByteSource& source, const SourceFile& file, int maxEdge)
{
    char signature[8] = {};
    if (source.Size() > kMaxEntryBytes || source.Read(signature, sizeof signature) != sizeof signature
        || std::memcmp(signature, "\x89PNG\r\n\x1A\n", sizeof signature) != 0 || !source.Seek(0))
        return {};
    ReaderLimits limits;
    limits.maxPixels = limits.maxHeldPixels = std::uint64_t(maxEdge) * std::uint64_t(maxEdge);
    codecs::PngDecoder decoder(
        source, codecs::BudgetFor(limits, source.Size()), { .textKeys = { kUriKey, kMTimeKey } });
    if (decoder.ReadHeader() != codecs::DecodeStatus::kDecoded || decoder.Width() > std::uint32_t(maxEdge)
        || decoder.Height() > std::uint32_t(maxEdge))
        return {};
    EntryImage image;
    if (decoder.Decode(image) != codecs::DecodeStatus::kDecoded
        || decoder.Text(kMTimeKey) != std::to_string(file.mtime) || decoder.Text(kUriKey) != file.uri.toStdString())
        return {};
    return image.Result();
}

ThumbnailCache::ThumbnailCache(const QString& root)
    : m_strRoot(root)
{
    if (!m_strRoot.isEmpty())
        return;
    m_strRoot = QFile::decodeName(platform::XdgBaseFolder(platform::XdgBase::kCache).c_str()) + QStringLiteral("/thumbnails");
}

QByteArray ThumbnailCache::FileUri(const QByteArray& absolutePath)
{
    static const char kKept[] = "-._~!$&'()*+,=:@/";
    QByteArray uri("file://");
    uri.reserve(uri.size() + absolutePath.size() * 3);
    for (const char byte : absolutePath) {
        const auto value = static_cast<unsigned char>(byte);
        const bool alphanumeric = (value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z')
            || (value >= '0' && value <= '9');
        if (alphanumeric || (value != 0 && std::strchr(kKept, value))) {
            uri.append(byte);
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            uri.append('%').append(kHex[value >> 4]).append(kHex[value & 15]);
        }
    }
    return uri;
}

QByteArray ThumbnailCache::EntryName(const QByteArray& uri)
{
    return QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
}

bool ThumbnailCache::Describe(const QByteArray& path, SourceFile& file)
{
    std::uint64_t size = 0;
    const platform::FileDescriptor fd = platform::OpenRegularFile(path.toStdString(), size);
    struct stat status { };
    if (!fd.IsOpen() || ::fstat(fd.Get(), &status) != 0)
        return false;
    file.path = path;
    file.uri = FileUri(path);
    file.mtime = status.st_mtim.tv_sec;
    file.size = status.st_size;
    return true;
}

bool ThumbnailCache::Holds(const QByteArray& path) const
{
    return path.startsWith(Native(m_strRoot) + '/');
}

int ThumbnailCache::FlavourSize(int size)
{
    for (const Flavour& flavour : kFlavours) {
        if (size <= flavour.size)
            return flavour.size;
    }
    return kFlavours.back().size;
}

QImage ThumbnailCache::Find(const SourceFile& file, int size) const
{
    const QByteArray name = EntryName(file.uri);
    for (const Flavour& flavour : kFlavours) {
        if (flavour.size < FlavourSize(size) || flavour.size > kMaxReadFlavour)
            continue;
        const QImage image = ReadEntry(
            Native(m_strRoot + u'/' + QLatin1StringView(flavour.folder) + u'/') + name, file, flavour.size);
        if (image.isNull())
            continue;
        if (image.width() <= size && image.height() <= size)
            return image;
        return image.scaled(detail::FitSize(image.width(), image.height(), size), Qt::IgnoreAspectRatio,
                            Qt::SmoothTransformation);
    }
    return {};
}

QString ThumbnailCache::ApplicationName()
{
    return QStringLiteral("vistaloom-" VISTALOOM_VERSION);
}

bool ThumbnailCache::HasFailure(const SourceFile& file) const
{
    const QString folder = m_strRoot + QStringLiteral("/fail/") + ApplicationName() + u'/';
    return !ReadEntry(Native(folder) + EntryName(file.uri), file, detail::kMaxThumbnailSize).isNull();
}

bool ThumbnailCache::Store(const SourceFile& file, const QImage& image) const
{
    const int flavourSize = FlavourSize(std::max(image.width(), image.height()));
    for (const Flavour& flavour : kFlavours) {
        if (flavour.size == flavourSize)
            return Write(QLatin1StringView(flavour.folder), file, image);
    }
    return false;
}

bool ThumbnailCache::StoreFailure(const SourceFile& file) const
{
    // The standard asks for an empty picture carrying the keys; a single transparent pixel is one.
    QImage mark(1, 1, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    return Write(QStringLiteral("fail/") + ApplicationName(), file, mark);
}

bool ThumbnailCache::Write(const QString& subfolder, const SourceFile& file, const QImage& image) const
{
    // The root and the folders in it are the cache's own: made or put back to 0700, never through
    // a link, and written through the folder's descriptor.
    const QByteArray root = Native(m_strRoot);
    const qsizetype slash = root.lastIndexOf('/');
    if (slash < 0)
        return false;
    const platform::CheckedFolder folder = platform::OpenPrivateFolder(
        slash == 0 ? std::string("/") : root.left(slash).toStdString(),
        root.mid(slash + 1).toStdString() + "/" + Native(subfolder).toStdString());
    if (!folder.IsOpen())
        return false;

    QImage entry = image;
    entry.setText(kUriKey, QString::fromLatin1(file.uri));
    entry.setText(kMTimeKey, QString::number(file.mtime));
    entry.setText(kSizeKey, QString::number(file.size));
    entry.setText(QStringLiteral("Software"), QStringLiteral("Vistaloom"));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(entry))
        return false;

    // Written beside its final name and renamed over it, so that no reader sees half an entry. Not
    // synced: an entry is disposable and checked whole when read (signature, decode, keys), so one
    // that a crash leaves empty or torn is refused and made again. Syncing cost about 20 ms a
    // thumbnail here, more than making it from an EXIF thumbnail.
    return platform::ReplaceDisposable(folder, EntryName(file.uri).toStdString(),
                                       std::string_view(bytes.constData(), bytes.size()), 0600);
}

}  // namespace thumbnails
