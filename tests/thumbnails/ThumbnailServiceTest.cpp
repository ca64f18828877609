// The thumbnail service with real files, a private cache folder and the Qt event loop: delivery
// once per path, the cache between runs, and cancellation.
#include "thumbnails/ThumbnailService.h"
#include "thumbnails/ThumbnailCache.h"
#include "tests/support/SamplePictures.h"

#include "tests/support/TestSupport.h"

#include <QImageReader>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using thumbnails::ThumbnailCache;
using thumbnails::ThumbnailOptions;
using thumbnails::ThumbnailService;
namespace fs = std::filesystem;

// An upper bound, not a delay: WaitFor returns as soon as its condition holds, so the full 30
// seconds pass only when a test is about to fail.
constexpr auto kPatience = std::chrono::seconds(30);

// Each test builds its pictures in a fresh temporary folder, starts a service over the cache
// folder inside it and reads the outcome from m_delivered. The service belongs to the test body,
// so it is destroyed before the fixture members that its connected lambda writes to.
class ServiceTest : public testing::Test {
protected:
    QByteArray Picture(const std::string& name, const std::string& bytes) const
    {
        testing_support::WriteFile(m_folder / name, bytes);
        return Path(name);
    }
    // Only builds the name and creates nothing, which lets tests ask for files that are missing or
    // are not regular files.
    QByteArray Path(const std::string& name) const
    {
        return QByteArray::fromStdString((m_folder / name).string());
    }
    QString CacheRoot() const { return QString::fromStdString((m_folder / "cache").string()); }

    // Each call makes a new service over the same cache root, so a second call in one test stands
    // for the next run of the program. Deliveries are appended to m_delivered whichever service
    // they come from. The connection has no context object, so the lambda runs directly in the
    // thread that emits the signal.
    std::unique_ptr<ThumbnailService> Start(int threads, int size = 128)
    {
        ThumbnailOptions options;
        options.cacheRoot = CacheRoot();
        options.threads = threads;
        options.size = size;
        auto service = std::make_unique<ThumbnailService>(options);
        QObject::connect(
            service.get(), &ThumbnailService::thumbnailReady,
            [this](const QByteArray& path, const QImage& image) { m_delivered.emplace_back(path, image); });
        return service;
    }

    // Null images count too: a count above zero means the path was answered, not that a thumbnail
    // was made.
    int Count(const QByteArray& path) const
    {
        return static_cast<int>(std::count_if(m_delivered.begin(), m_delivered.end(),
                                              [&](const auto& delivery) { return delivery.first == path; }));
    }
    // Gives the first delivery for the path. A null result means either a delivered failure or no
    // delivery at all, so wait for the path before drawing conclusions from it.
    QImage Image(const QByteArray& path) const
    {
        for (const auto& [delivered, image] : m_delivered)
            if (delivered == path)
                return image;
        return {};
    }
    // Runs the event loop until each path has at least one delivery, and returns false on timeout.
    // Deliveries already recorded count, so waiting for a path delivered earlier succeeds at once.
    bool WaitFor(const QList<QByteArray>& paths)
    {
        return QTest::qWaitFor(
            [&] {
                return std::all_of(paths.begin(), paths.end(),
                                   [&](const QByteArray& path) { return Count(path) > 0; });
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(kPatience).count());
    }
    // The entry's file name is derived from the file's URI, not its contents, so rewriting a
    // picture leaves its entry at the same place.
    fs::path Entry(const char* folder, const QByteArray& path) const
    {
        return m_folder / "cache" / folder
            / ThumbnailCache::EntryName(ThumbnailCache::FileUri(path)).toStdString();
    }

    testing_support::TempDir m_folder;
    std::vector<std::pair<QByteArray, QImage>> m_delivered;
};

const samples::Rgb kRed{255, 0, 0};

std::string RedPhoto()
{
    return samples::EncodeJpeg(samples::Filled(640, 480, kRed));
}

// Samples the centre with wide tolerances, because JPEG is lossy and does not give back exactly
// 255, 0, 0.
bool IsRed(const QImage& image)
{
    const QRgb pixel = image.pixel(image.width() / 2, image.height() / 2);
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

// Sets a file's modification time, so that a changed file looks unchanged to the cache.
void SetMTime(const QByteArray& path, std::int64_t seconds)
{
    // The nanoseconds are zeroed, so only whole seconds are carried over. A failing ASSERT here
    // leaves this helper alone; the calling test is marked failed but goes on.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
}

TEST_F(ServiceTest, DeliversEveryRequestedPathOnce)
{
    const QByteArray jpeg = Picture("a.jpg", RedPhoto());
    const QByteArray png = Picture("b.png", samples::EncodePng(samples::Sized(300, 600)));
    // Starts like a JPEG, so it is a regular file with a plausible signature that still yields no
    // thumbnail.
    const QByteArray corrupt = Picture("c.jpg", "\xFF\xD8\xFF not really");
    const QByteArray missing = Path("missing.jpg");
    const QByteArray folder = Path("folder.jpg");
    fs::create_directory(m_folder / "folder.jpg");
    // A FIFO named like a photo must not stall a worker.
    const QByteArray fifo = Path("fifo.jpg");
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);

    auto service = Start(2);
    // The first photo is asked for twice in one request, yet its count must be 1 below.
    service->Request({jpeg, png, corrupt, jpeg, missing, folder, fifo});
    ASSERT_TRUE(WaitFor({jpeg, png, corrupt, missing, folder, fifo}));
    // One more, after the rest, shows that no second delivery is still on its way.
    const QByteArray last = Picture("last.jpg", RedPhoto());
    service->Request({last});
    ASSERT_TRUE(WaitFor({last}));

    for (const QByteArray& path : {jpeg, png, corrupt, missing, folder, fifo})
        EXPECT_EQ(Count(path), 1) << path.constData();
    EXPECT_EQ(Image(jpeg).size(), QSize(128, 96));
    EXPECT_TRUE(IsRed(Image(jpeg)));
    // 300 x 600 has its longest edge brought to 128, which makes the width 300 * 128 / 600 = 64.
    EXPECT_EQ(Image(png).size(), QSize(64, 128));
    for (const QByteArray& path : {corrupt, missing, folder, fifo})
        EXPECT_TRUE(Image(path).isNull()) << path.constData();

    // Thumbnails go to normal/, the file that gives none to this program's fail/ folder; files
    // that are not there or not regular leave no trace.
    EXPECT_TRUE(fs::exists(Entry("normal", jpeg)));
    EXPECT_TRUE(fs::exists(Entry("normal", png)));
    const std::string failures = "fail/" + ThumbnailCache::ApplicationName().toStdString();
    EXPECT_TRUE(fs::exists(Entry(failures.c_str(), corrupt)));
    for (const QByteArray& path : {missing, folder, fifo}) {
        EXPECT_FALSE(fs::exists(Entry("normal", path)));
        EXPECT_FALSE(fs::exists(Entry(failures.c_str(), path)));
    }
}

TEST_F(ServiceTest, TheNextRunReadsTheCache)
{
    const QByteArray photo = Picture("photo.jpg", RedPhoto());
    const QByteArray broken = Picture("broken.png", "\x89PNG\r\n\x1A\n broken");
    {
        // The inner scope destroys the first service before the files change, so the second one
        // can know the old results only from disk.
        auto service = Start(2);
        service->Request({photo, broken});
        ASSERT_TRUE(WaitFor({photo, broken}));
    }
    // Swap the files' contents, keeping their times: only the cache can know the old ones.
    struct stat photoStatus {
    }, brokenStatus{};
    // The times must be read before the files are rewritten, since writing updates them.
    ASSERT_EQ(::stat(photo.constData(), &photoStatus), 0);
    ASSERT_EQ(::stat(broken.constData(), &brokenStatus), 0);
    // Each file now holds the opposite of its cached result: the photo can no longer be decoded,
    // and the broken file is a valid PNG.
    testing_support::WriteFile(photo.toStdString(), "garbage");
    testing_support::WriteFile(broken.toStdString(), samples::EncodePng(samples::Sized(64, 48)));
    SetMTime(photo, photoStatus.st_mtim.tv_sec);
    SetMTime(broken, brokenStatus.st_mtim.tv_sec);

    // Without this the first run's deliveries would satisfy WaitFor at once and the second run
    // would go unchecked.
    m_delivered.clear();
    auto service = Start(2);
    service->Request({photo, broken});
    ASSERT_TRUE(WaitFor({photo, broken}));
    EXPECT_TRUE(IsRed(Image(photo)));
    // The recorded failure is not retried.
    EXPECT_TRUE(Image(broken).isNull());
}

TEST_F(ServiceTest, AStaleEntryIsRemade)
{
    const QByteArray photo = Picture("photo.jpg", RedPhoto());
    struct stat status { };
    ASSERT_EQ(::stat(photo.constData(), &status), 0);
    // A green entry from a file manager, for an older version of the file.
    fs::create_directories(Entry("normal", photo).parent_path());
    QImage stale(128, 96, QImage::Format_RGB32);
    stale.fill(Qt::green);
    stale.setText("Thumb::URI", QString::fromLatin1(ThumbnailCache::FileUri(photo)));
    // A recorded time 100 seconds before the file's own is what makes this entry stale; its URI
    // matches.
    stale.setText("Thumb::MTime", QString::number(status.st_mtim.tv_sec - 100));
    ASSERT_TRUE(stale.save(QString::fromStdString(Entry("normal", photo).string()), "png"));

    auto service = Start(1);
    service->Request({photo});
    ASSERT_TRUE(WaitFor({photo}));
    EXPECT_TRUE(IsRed(Image(photo)));
    // Reads the entry back from disk, to show that the stale file was replaced and not merely
    // passed over for this delivery.
    QImageReader reader(QString::fromStdString(Entry("normal", photo).string()));
    const QImage entry = reader.read();
    EXPECT_EQ(entry.text("Thumb::MTime"), QString::number(status.st_mtim.tv_sec));
    EXPECT_TRUE(IsRed(entry));
}

TEST_F(ServiceTest, ASmallerSizeIsScaledFromTheStandardFlavour)
{
    const QByteArray photo = Picture("photo.jpg", RedPhoto());
    auto service = Start(1, 64);
    service->Request({photo});
    ASSERT_TRUE(WaitFor({photo}));
    EXPECT_EQ(Image(photo).size(), QSize(64, 48));
    // The delivered image is 64 x 48, but the stored entry keeps the 128-pixel edge.
    EXPECT_EQ(QImageReader(QString::fromStdString(Entry("normal", photo).string())).size(), QSize(128, 96));
}

TEST_F(ServiceTest, FilesInsideTheCacheAreNotCachedAgain)
{
    const QByteArray photo = Picture("photo.jpg", RedPhoto());
    auto service = Start(1);
    service->Request({photo});
    ASSERT_TRUE(WaitFor({photo}));
    const QByteArray entry = QByteArray::fromStdString(Entry("normal", photo).string());
    service->Request({entry});
    ASSERT_TRUE(WaitFor({entry}));
    EXPECT_TRUE(IsRed(Image(entry)));
    // The one entry is the photo's own; a second would mean that the thumbnail had been given a
    // thumbnail.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder / "cache" / "normal"), fs::directory_iterator()),
              1);
}

// A single worker takes the queue in order, so once a path requested last is delivered, every
// delivery that was to come before it has come.
class ServiceQueue : public ServiceTest {
protected:
    QList<QByteArray> Photos(int count)
    {
        QList<QByteArray> paths;
        const std::string bytes = RedPhoto();
        for (int i = 0; i < count; ++i)
            paths.append(Picture("photo" + std::to_string(i) + ".jpg", bytes));
        return paths;
    }
};

TEST_F(ServiceQueue, CancelAllDropsQueuedWorkAndRunningResults)
{
    const QList<QByteArray> photos = Photos(20);
    auto service = Start(1);
    service->Request(photos);
    // The worker may already have begun a photo by now, so this covers both a running result and
    // the queued ones.
    service->CancelAll();
    const QByteArray after = Picture("after.jpg", RedPhoto());
    service->Request({after});
    ASSERT_TRUE(WaitFor({after}));
    for (const QByteArray& path : photos)
        EXPECT_EQ(Count(path), 0) << path.constData();
}

TEST_F(ServiceQueue, DeliveredPathsAreRedoneOnlyAfterCancelAll)
{
    const QList<QByteArray> photos = Photos(3);
    auto service = Start(1);
    service->Request({photos[0]});
    ASSERT_TRUE(WaitFor({photos[0]}));
    // The first photo goes ahead of the second, so a repeated delivery of it would have arrived by
    // the time the second does.
    service->Request({photos[0], photos[1]});
    ASSERT_TRUE(WaitFor({photos[1]}));
    EXPECT_EQ(Count(photos[0]), 1);

    service->CancelAll();
    service->Request({photos[0], photos[2]});
    ASSERT_TRUE(WaitFor({photos[2]}));
    EXPECT_EQ(Count(photos[0]), 2);
}

TEST_F(ServiceQueue, AForgottenPathIsRedoneAloneWhileTheRestGoesOn)
{
    const QList<QByteArray> photos = Photos(12);
    auto service = Start(1);
    service->Request({photos[0]});
    ASSERT_TRUE(WaitFor({photos[0]}));
    // The rest is under way when the first is forgotten and asked for again at the end.
    service->Request(photos.mid(1));
    service->Forget(photos[0]);
    // The eleven others are requested again while they may still be queued or running, and must
    // still be delivered once each.
    service->Request(photos.mid(1) + QList<QByteArray>{photos[0]});
    // Uses qWaitFor's default timeout rather than kPatience. WaitFor would not do, as the first
    // delivery already satisfies it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Count(photos[0]) == 2; }));
    for (const QByteArray& path : photos.mid(1))
        EXPECT_EQ(Count(path), 1) << path.constData();
    // Forgotten once is made again once.
    const QByteArray after = Picture("after.jpg", RedPhoto());
    service->Request(photos + QList<QByteArray>{after});
    ASSERT_TRUE(WaitFor({after}));
    EXPECT_EQ(Count(photos[0]), 2);
}

TEST_F(ServiceQueue, GoingAwayWhileWorkingDeliversNothing)
{
    const QList<QByteArray> photos = Photos(10);
    {
        auto service = Start(2);
        service->Request(photos);
    }
    // Gives any delivery still posted to the event loop its chance to arrive, so that the empty
    // list means something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_delivered.empty());
}

}  // namespace
