#pragma once

#include "codecs/ByteSource.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

namespace thumbnails {

// A local file as the cache knows it: its URI and the modification time and size that a cached
// thumbnail must match.
struct SourceFile {
    QByteArray path;
    QByteArray uri;
    std::int64_t mtime = 0;  // seconds since the epoch
    std::int64_t size = 0;
};

// The freedesktop.org thumbnail cache under one root folder: thumbnails in normal/, large/,
// x-large/ and xx-large/ named by the MD5 of their file's URI, failures in fail/<app>/.
// An entry's bytes when they are a PNG of at most `maxEdge` pixels whose Thumb::URI and
// Thumb::MTime name `file` as it is; null otherwise, and for more than 2 MB. Of the text chunks
// only those two keys are read, each inflated to a few KiB at most: a hostile entry's compressed
// texts could inflate to gigabytes.
QImage ReadCacheEntry(codecs::ByteSource& source, const SourceFile& file, int maxEdge);

class ThumbnailCache {
public:
    // `root` empty: "thumbnails" in the user's cache folder (platform's XdgBaseFolder).
    explicit ThumbnailCache(const QString& root = {});

    const QString& Root() const { return m_strRoot; }

    // "file://" and the absolute path with every byte but letters, digits and -._~!$&'()*+,=:@/
    // percent-encoded (upper-case hex), as desktop file managers write it.
    static QByteArray FileUri(const QByteArray& absolutePath);
    // The cache's file name for `uri`: its MD5 in lower-case hex, then ".png".
    static QByteArray EntryName(const QByteArray& uri);

    // Describes the regular file at `path`; false when it cannot be opened and stat'ed.
    static bool Describe(const QByteArray& path, SourceFile& file);

    // True when `path` lies inside this cache, whose files are never thumbnailed into it.
    bool Holds(const QByteArray& path) const;

    // A valid thumbnail of `file` whose longest edge is at most `size`, from the smallest flavour
    // that is at least that big (scaled down when bigger); null when none matches `file`'s URI and
    // modification time.
    QImage Find(const SourceFile& file, int size) const;
    // True when this program recorded a failure for `file` as it is now.
    bool HasFailure(const SourceFile& file) const;

    // The flavour (128, 256, 512 or 1024 pixels) that a thumbnail of `size` is stored as.
    static int FlavourSize(int size);
    // Writes `image` (at most the flavour's size) as `file`'s thumbnail in the flavour's folder,
    // replacing the entry whole (temporary file and rename; not synced, see Write). False when a folder is
    // unusable (not ours, a symbolic link, cannot be made) or the write fails; nothing is left behind then.
    bool Store(const SourceFile& file, const QImage& image) const;
    // Records that `file` gives no thumbnail, under fail/<app>/.
    bool StoreFailure(const SourceFile& file) const;

    // The folder name of this program's failures: "vistaloom-<version>".
    static QString ApplicationName();

private:
    // Writes `image` as `file`'s entry in `subfolder` (relative to the root).
    bool Write(const QString& subfolder, const SourceFile& file, const QImage& image) const;

    QString m_strRoot;
};

}  // namespace thumbnails
