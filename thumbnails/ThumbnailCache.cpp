#include "thumbnails/ThumbnailCache.h"

#include "thumbnails/Decoders.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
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
constexpr qint64 kMaxEntryBytes = 2 << 20;
// x-large is the largest flavour read back; xx-large would cost more to decode than to remake.
constexpr int kMaxReadFlavour = 512;

const char kUriKey[] = "Thumb::URI";
const char kMTimeKey[] = "Thumb::MTime";
const char kSizeKey[] = "Thumb::Size";

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

// Opens a regular file for reading without following a final symbolic link and without blocking
// on a FIFO; -1 when it is none.
int OpenRegular(const QByteArray& path, bool followLink, struct stat& status)
{
    const int descriptor
        = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
    if (descriptor < 0)
        return -1;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// The entry at `path` when it is a PNG of at most `maxEdge` pixels whose keys name `file` as it is.
QImage ReadEntry(const QByteArray& path, const SourceFile& file, int maxEdge)
{
    struct stat status { };
    const int descriptor = OpenRegular(path, false, status);
    if (descriptor < 0)
        return {};
    QFile entry;
    if (status.st_size > kMaxEntryBytes
        || !entry.open(descriptor, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(descriptor);
        return {};
    }
    QByteArray bytes = entry.read(kMaxEntryBytes);
    if (!bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    const QSize size = reader.size();
    if (size.isEmpty() || size.width() > maxEdge || size.height() > maxEdge)
        return {};
    QImage image = reader.read();
    if (image.isNull() || image.text(kMTimeKey) != QString::number(file.mtime)
        || image.text(kUriKey) != QString::fromLatin1(file.uri))
        return {};
    return image;
}

// Makes `path` a folder of ours, mode 0700, when it is missing; true when it is (now) a folder that
// we own and that is no symbolic link. Group and others lose any access they had to it.
bool UsableFolder(const QByteArray& path)
{
    struct stat status { };
    if (::lstat(path.constData(), &status) != 0) {
        if (errno != ENOENT || (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            || ::lstat(path.constData(), &status) != 0)
            return false;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    return (status.st_mode & 077) == 0 || ::chmod(path.constData(), 0700) == 0;
}

// Creates the missing folders above the cache root (mode 0700, as the base directory standard
// asks); existing ones are left as they are.
bool MakeParents(const QByteArray& root)
{
    for (qsizetype slash = root.indexOf('/', 1); slash > 0; slash = root.indexOf('/', slash + 1)) {
        const QByteArray folder = root.left(slash);
        if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

}  // namespace

ThumbnailCache::ThumbnailCache(const QString& root)
    : m_strRoot(root)
{
    if (!m_strRoot.isEmpty())
        return;
    // A relative or blank XDG_CACHE_HOME is invalid and ignored, as the base directory standard says.
    const QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!cacheHome.trimmed().isEmpty() && cacheHome.startsWith(u'/'))
        m_strRoot = cacheHome + QStringLiteral("/thumbnails");
    else
        m_strRoot = qEnvironmentVariable("HOME") + QStringLiteral("/.cache/thumbnails");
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
    struct stat status { };
    const int descriptor = OpenRegular(path, true, status);
    if (descriptor < 0)
        return false;
    ::close(descriptor);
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
    // Every folder from the root down is checked, so none of them leads somewhere else.
    const QByteArray root = Native(m_strRoot);
    if (!MakeParents(root) || !UsableFolder(root))
        return false;
    QString folder = m_strRoot;
    for (const QString& part : subfolder.split(u'/')) {
        folder += u'/' + part;
        if (!UsableFolder(Native(folder)))
            return false;
    }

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

    // Written beside its final name and renamed over it, so that no reader sees half an entry.
    QByteArray temporary = Native(folder) + "/.vistaloom-XXXXXX";
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool written = ::fchmod(descriptor, 0600) == 0;
    for (qsizetype done = 0; written && done < bytes.size();) {
        const ssize_t count
            = ::write(descriptor, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        done += count > 0 ? count : 0;
    }
    // No fsync: an entry is disposable and checked whole when read (signature, decode, keys), so
    // one that a crash leaves empty or torn is refused and made again. Syncing cost about 20 ms a
    // thumbnail here, more than making it from an EXIF thumbnail.
    written = ::close(descriptor) == 0 && written;
    const QByteArray final = Native(folder) + '/' + EntryName(file.uri);
    if (!written || ::rename(temporary.constData(), final.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

}  // namespace thumbnails
