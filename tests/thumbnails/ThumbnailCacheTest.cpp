// The freedesktop.org thumbnail cache: names, entries we write and entries others wrote, failures,
// and the folders' ownership and modes.
#include "thumbnails/ThumbnailCache.h"

#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using thumbnails::SourceFile;
using thumbnails::ThumbnailCache;
namespace fs = std::filesystem;

struct UriCase {
    const char* name;
    QByteArray path;
    QByteArray uri;
};

class CacheUri : public testing::TestWithParam<UriCase> { };

TEST_P(CacheUri, EscapesThePathBytes)
{
    EXPECT_EQ(ThumbnailCache::FileUri(GetParam().path), GetParam().uri);
}

INSTANTIATE_TEST_SUITE_P(
    Thumbnails, CacheUri,
    testing::Values(UriCase{"Plain", "/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
                    UriCase{"Space", "/a b.jpg", "file:///a%20b.jpg"},
                    // '%' itself, and the characters that end a URI's path.
                    UriCase{"Delimiters", "/100%#1?;.jpg", "file:///100%25%231%3F%3B.jpg"},
                    UriCase{"Kept", "/-._~!$&'()*+,=:@", "file:///-._~!$&'()*+,=:@"},
                    UriCase{"Unsafe", "/\"<>[]\\^`{|}", "file:///%22%3C%3E%5B%5D%5C%5E%60%7B%7C%7D"},
                    // UTF-8 bytes, and bytes that are no UTF-8 at all: each byte as it is on disk.
                    UriCase{"Utf8", "/caf\xC3\xA9.jpg", "file:///caf%C3%A9.jpg"},
                    UriCase{"NotUtf8", "/\xFF\x01.jpg", "file:///%FF%01.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CacheNames, AreTheMd5OfTheUri)
{
    // The example of the standard itself.
    EXPECT_EQ(ThumbnailCache::EntryName("file:///home/jens/photos/me.png"),
              "c6ee772d9e49320e97ec29a7eb5b1697.png");
}

TEST(CacheRoot, FollowsXdgCacheHome)
{
    using testing_support::ScopedEnvironmentVariable;
    ScopedEnvironmentVariable home("HOME", "/home/someone");
    {
        ScopedEnvironmentVariable xdg("XDG_CACHE_HOME", "/var/cache/me");
        EXPECT_EQ(ThumbnailCache().Root(), "/var/cache/me/thumbnails");
    }
    // Blank or relative values are not valid base directories.
    for (const char* value : {"", "  ", "relative/cache"}) {
        ScopedEnvironmentVariable xdg("XDG_CACHE_HOME", value);
        EXPECT_EQ(ThumbnailCache().Root(), "/home/someone/.cache/thumbnails") << '"' << value << '"';
    }
    ScopedEnvironmentVariable xdg("XDG_CACHE_HOME", std::nullopt);
    EXPECT_EQ(ThumbnailCache().Root(), "/home/someone/.cache/thumbnails");
    EXPECT_EQ(ThumbnailCache("/elsewhere").Root(), "/elsewhere");
}

QImage Flat(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

mode_t Mode(const fs::path& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class CacheEntries : public testing::Test {
protected:
    CacheEntries()
        : m_root(m_folder / "cache" / "thumbnails")
        , m_cache(QString::fromStdString(m_root.string()))
    {
        const fs::path picture = m_folder / "photo 1.jpg";
        testing_support::WriteFile(picture, "bytes");
        EXPECT_TRUE(ThumbnailCache::Describe(QByteArray::fromStdString(picture.string()), m_file));
    }

    fs::path EntryPath(const char* flavour) const
    {
        return m_root / flavour / ThumbnailCache::EntryName(m_file.uri).toStdString();
    }

    // Writes an entry the way a file manager does: a PNG with the standard's keys, before the image
    // data or, as ImageMagick writes them, after it.
    void WriteForeignEntry(const char* flavour, const QImage& image, const QByteArray& uri, qint64 mtime,
                           bool keysAfterImage = false) const
    {
        fs::create_directories(m_root / flavour);
        QImage entry = image;
        entry.setText("Thumb::URI", QString::fromLatin1(uri));
        entry.setText("Thumb::MTime", QString::number(mtime));
        entry.setText("Software", "GNOME::ThumbnailFactory");
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(entry.save(&buffer, "png"));
        std::string png = bytes.toStdString();
        if (keysAfterImage)
            png = TextChunksLast(png);
        testing_support::WriteFile(EntryPath(flavour), png);
    }

    // `png` with its text chunks moved from before the image data to just before IEND; each chunk
    // keeps its bytes and CRC.
    static std::string TextChunksLast(const std::string& png)
    {
        std::string others = png.substr(0, 8);
        std::string texts;
        for (std::size_t at = 8; at + 12 <= png.size();) {
            const auto length = std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16
                | std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint8_t(png[at + 3]);
            const std::string chunk = png.substr(at, 12 + length);
            const std::string type = png.substr(at + 4, 4);
            if (type == "tEXt" || type == "zTXt" || type == "iTXt")
                texts += chunk;
            else if (type == "IEND")
                others += texts + chunk;
            else
                others += chunk;
            at += 12 + length;
        }
        EXPECT_NE(texts.size(), 0u);
        EXPECT_LT(others.find("IDAT"), others.find("Thumb::URI"));
        return others;
    }

    testing_support::TempDir m_folder;
    fs::path m_root;
    ThumbnailCache m_cache;
    SourceFile m_file;
};

TEST_F(CacheEntries, DescribeGivesUriTimeAndSize)
{
    EXPECT_EQ(m_file.uri,
              ThumbnailCache::FileUri(QByteArray::fromStdString((m_folder / "photo 1.jpg").string())));
    EXPECT_TRUE(m_file.uri.endsWith("/photo%201.jpg"));
    EXPECT_EQ(m_file.size, 5);
    struct stat status { };
    ASSERT_EQ(::stat((m_folder / "photo 1.jpg").c_str(), &status), 0);
    EXPECT_EQ(m_file.mtime, status.st_mtim.tv_sec);
    SourceFile none;
    EXPECT_FALSE(
        ThumbnailCache::Describe(QByteArray::fromStdString((m_folder / "missing.jpg").string()), none));
    EXPECT_FALSE(ThumbnailCache::Describe(QByteArray::fromStdString(m_folder.Path().string()), none));
}

TEST_F(CacheEntries, OursAreReadBackWithTheStandardsKeysAndModes)
{
    ASSERT_TRUE(m_cache.Store(m_file, Flat({128, 96}, Qt::red)));

    const QImage found = m_cache.Find(m_file, 128);
    ASSERT_EQ(found.size(), QSize(128, 96));
    EXPECT_EQ(found.pixel(5, 5), QColor(Qt::red).rgb());

    QImageReader reader(QString::fromStdString(EntryPath("normal").string()));
    EXPECT_EQ(reader.format(), "png");
    const QImage entry = reader.read();
    EXPECT_EQ(entry.text("Thumb::URI"), QString::fromLatin1(m_file.uri));
    EXPECT_EQ(entry.text("Thumb::MTime"), QString::number(m_file.mtime));
    EXPECT_EQ(entry.text("Thumb::Size"), "5");

    EXPECT_EQ(Mode(EntryPath("normal")), 0600u);
    EXPECT_EQ(Mode(m_root / "normal"), 0700u);
    EXPECT_EQ(Mode(m_root), 0700u);
    // Folders above the root are made private too, as the base directory standard asks.
    EXPECT_EQ(Mode(m_root.parent_path()), 0700u);
    // Nothing but the entry is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_root / "normal"), fs::directory_iterator()), 1);
}

TEST_F(CacheEntries, AFlavourFollowsTheSize)
{
    ASSERT_TRUE(m_cache.Store(m_file, Flat({256, 192}, Qt::red)));
    EXPECT_TRUE(fs::exists(EntryPath("large")));
    EXPECT_FALSE(fs::exists(EntryPath("normal")));
    // Asked for 128, the large entry is scaled down.
    EXPECT_EQ(m_cache.Find(m_file, 128).size(), QSize(128, 96));
    EXPECT_EQ(m_cache.Find(m_file, 256).size(), QSize(256, 192));
}

TEST_F(CacheEntries, AChangedFileMakesTheEntryStale)
{
    ASSERT_TRUE(m_cache.Store(m_file, Flat({128, 96}, Qt::red)));
    SourceFile changed = m_file;
    changed.mtime += 1;
    EXPECT_TRUE(m_cache.Find(changed, 128).isNull());
    // A replacement overwrites the stale entry in place.
    ASSERT_TRUE(m_cache.Store(changed, Flat({128, 96}, Qt::blue)));
    EXPECT_EQ(m_cache.Find(changed, 128).pixel(5, 5), QColor(Qt::blue).rgb());
    EXPECT_TRUE(m_cache.Find(m_file, 128).isNull());
}

// Entries written by other programs.
struct ForeignCase {
    const char* name;
    const char* flavour;
    QSize size;
    bool sameUri;
    qint64 mtimeOffset;
    QSize found;  // empty: ignored
    bool keysAfterImage = false;
};

class CacheForeignEntries : public CacheEntries, public testing::WithParamInterface<ForeignCase> { };

TEST_P(CacheForeignEntries, AreUsedWhenTheyMatchTheFile)
{
    const ForeignCase& row = GetParam();
    WriteForeignEntry(row.flavour, Flat(row.size, Qt::green),
                      row.sameUri ? m_file.uri : QByteArray("file:///other"), m_file.mtime + row.mtimeOffset,
                      row.keysAfterImage);
    const QImage found = m_cache.Find(m_file, 128);
    EXPECT_EQ(found.isNull() ? QSize() : found.size(), row.found);
    if (!found.isNull()) {
        EXPECT_EQ(found.pixel(2, 2), QColor(Qt::green).rgb());
    }
}

INSTANTIATE_TEST_SUITE_P(Thumbnails, CacheForeignEntries,
                         testing::Values(ForeignCase{"Normal", "normal", {128, 85}, true, 0, {128, 85}},
                                         ForeignCase{
                                             "LargeScaledDown", "large", {256, 170}, true, 0, {128, 85}},
                                         ForeignCase{"OlderFile", "normal", {128, 85}, true, -60, {}},
                                         ForeignCase{"NewerFile", "large", {256, 170}, true, 60, {}},
                                         ForeignCase{"OtherUri", "normal", {128, 85}, false, 0, {}},
                                         // ImageMagick's order: the keys after the image data.
                                         ForeignCase{"KeysAfterTheImage", "normal", {128, 85}, true, 0, {128, 85}, true},
                                         ForeignCase{"StaleKeysAfterTheImage", "normal", {128, 85}, true, 60, {}, true},
                                         // Bigger than its flavour allows: not a thumbnail of the standard.
                                         ForeignCase{"Oversized", "normal", {300, 200}, true, 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CacheEntries, IgnoresWhatIsNoEntry)
{
    fs::create_directories(m_root / "normal");
    testing_support::WriteFile(EntryPath("normal"), "not a PNG");
    EXPECT_TRUE(m_cache.Find(m_file, 128).isNull());
    // An entry that is a symbolic link is not followed.
    fs::remove(EntryPath("normal"));
    WriteForeignEntry("large", Flat({256, 170}, Qt::green), m_file.uri, m_file.mtime);
    fs::create_symlink(EntryPath("large"), EntryPath("normal"));
    fs::rename(EntryPath("large"), m_folder / "moved.png");
    fs::create_symlink(m_folder / "moved.png", EntryPath("large"));
    EXPECT_TRUE(m_cache.Find(m_file, 128).isNull());
}

// A PNG chunk: length, type, data, CRC.
QByteArray Chunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    const auto length = static_cast<quint32>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.append(static_cast<char>(length >> shift));
    chunk.append(type, 4).append(data);
    const uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>(type), 4),
                            reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.append(static_cast<char>(crc >> shift));
    return chunk;
}

// A zTXt chunk of `key` whose text is `bytes` zeros: 7.9 MB deflate to about 8 KiB.
QByteArray TextBomb(const char* key, uLong bytes)
{
    const QByteArray zeros(static_cast<qsizetype>(bytes), '\0');
    QByteArray compressed(static_cast<qsizetype>(compressBound(bytes)), '\0');
    uLongf size = static_cast<uLongf>(compressed.size());
    compress2(reinterpret_cast<Bytef*>(compressed.data()), &size, reinterpret_cast<const Bytef*>(zeros.constData()),
              bytes, 9);
    compressed.resize(static_cast<qsizetype>(size));
    return Chunk("zTXt", QByteArray(key) + '\0' + '\0' + compressed);
}

// A valid entry for the file, with 265 compressed texts of 7.9 MB each after its header: 2 MB that
// a reader inflating every text turns into 2 GB (about 40 s here). Read in a child process bounded
// to 512 MB more address space and 30 s, so such a reader fails the test instead of stalling it.
TEST_F(CacheEntries, TextBombsAreNeverInflated)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    QImage entry = Flat({128, 96}, Qt::red);
    entry.setText("Thumb::URI", QString::fromLatin1(m_file.uri));
    entry.setText("Thumb::MTime", QString::number(m_file.mtime));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "png").write(entry));
    const QByteArray bomb = TextBomb("Comment", 7'900'000);
    QByteArray bombs;
    for (int i = 0; i < 265; ++i)
        bombs += bomb;
    png.insert(33, bombs);  // after the signature and IHDR
    ASSERT_LT(png.size(), 2'100'000);
    fs::create_directories(m_root / "normal");
    std::ofstream(EntryPath("normal"), std::ios::binary).write(png.constData(), png.size());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (512 << 20);
        const rlimit bound{limit, limit};
        setrlimit(RLIMIT_AS, &bound);
        alarm(30);
        const QImage found = m_cache.Find(m_file, 128);
        _exit(found.size() == QSize(128, 96) && found.pixel(5, 5) == QColor(Qt::red).rgb() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(CacheEntries, FailuresAreRecordedPerProgramAndFile)
{
    EXPECT_FALSE(m_cache.HasFailure(m_file));
    ASSERT_TRUE(m_cache.StoreFailure(m_file));
    EXPECT_TRUE(m_cache.HasFailure(m_file));
    const fs::path entry = m_root / "fail" / ThumbnailCache::ApplicationName().toStdString()
        / ThumbnailCache::EntryName(m_file.uri).toStdString();
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_EQ(Mode(entry), 0600u);
    EXPECT_EQ(Mode(m_root / "fail"), 0700u);
    EXPECT_EQ(Mode(entry.parent_path()), 0700u);
    EXPECT_TRUE(ThumbnailCache::ApplicationName().startsWith("vistaloom-"));

    // Once the file changes it is tried again.
    SourceFile changed = m_file;
    changed.mtime += 1;
    EXPECT_FALSE(m_cache.HasFailure(changed));
    // A failure is no thumbnail.
    EXPECT_TRUE(m_cache.Find(m_file, 128).isNull());
}

TEST_F(CacheEntries, OwnFoldersWithLooseModesAreTightened)
{
    fs::create_directories(m_root / "normal");
    fs::permissions(m_root, fs::perms(0755));
    fs::permissions(m_root / "normal", fs::perms(0775));
    ASSERT_TRUE(m_cache.Store(m_file, Flat({128, 96}, Qt::red)));
    EXPECT_EQ(Mode(m_root), 0700u);
    EXPECT_EQ(Mode(m_root / "normal"), 0700u);
}

// Folders that are not plainly ours are never written into.
struct RefusalCase {
    const char* name;
    const char* linked;  // the folder that is a symbolic link to another; empty: the root
    bool storesThumbnails;
    bool storesFailures;
};

class CacheRefusals : public CacheEntries, public testing::WithParamInterface<RefusalCase> { };

TEST_P(CacheRefusals, LeaveTheLinkedFolderAlone)
{
    const fs::path elsewhere = m_folder / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path linked = *GetParam().linked ? m_root / GetParam().linked : m_root;
    fs::create_directories(linked.parent_path());
    fs::create_directory_symlink(elsewhere, linked);

    EXPECT_EQ(m_cache.Store(m_file, Flat({128, 96}, Qt::red)), GetParam().storesThumbnails);
    EXPECT_EQ(m_cache.StoreFailure(m_file), GetParam().storesFailures);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

INSTANTIATE_TEST_SUITE_P(Thumbnails, CacheRefusals,
                         testing::Values(RefusalCase{"Root", "", false, false},
                                         RefusalCase{"Flavour", "normal", false, true},
                                         RefusalCase{"Fail", "fail", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CacheEntries, RefusesAFolderOfAnotherUser)
{
    fs::create_directories(m_root / "normal");
    // Only root can give a folder away; elsewhere this case cannot be set up.
    if (::chown((m_root / "normal").c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "needs root to make a folder of another user";
    EXPECT_FALSE(m_cache.Store(m_file, Flat({128, 96}, Qt::red)));
    EXPECT_TRUE(fs::is_empty(m_root / "normal"));
}

TEST_F(CacheEntries, HoldsOnlyItsOwnFiles)
{
    EXPECT_TRUE(m_cache.Holds(QByteArray::fromStdString((m_root / "normal" / "x.png").string())));
    EXPECT_FALSE(m_cache.Holds(QByteArray::fromStdString((m_folder / "photo 1.jpg").string())));
    // A sibling whose name starts like the root is not inside it.
    EXPECT_FALSE(m_cache.Holds(QByteArray::fromStdString(m_root.string() + "-old/x.png")));
}

}  // namespace
