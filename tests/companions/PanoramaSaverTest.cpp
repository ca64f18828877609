// Saving a panorama: its name, where it goes when the photos' folder refuses it, that nothing is
// ever replaced, and what it carries of the first photo's metadata.
#include "codecs/JpegHeader.h"
#include "codecs/PanoramaXmp.h"
#include "companions/quiltwise/PanoramaMetadata.h"
#include "companions/quiltwise/PanoramaSaver.h"

#include "tests/platform/FakeFileStore.h"
#include "tests/support/SamplePictures.h"
#include "tests/support/TestSupport.h"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <QImage>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fcntl.h>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace quiltwise;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// --- Names -----------------------------------------------------------------------------------

struct NameCase {
    // A row gives the two photo paths and the base name expected from them; name serves only as
    // the row's label in the test output.
    const char* name;
    std::string first;
    std::string last;
    std::string base;
};

// The rows cover the joining rule, which is the first stem, a dash and the last stem, together
// with the characters and lengths that a file name cannot hold.
class BaseNames : public testing::TestWithParam<NameCase> { };

// Besides the exact base, each row checks the finished file name at its longest, so that a base
// which is fine alone cannot become too long once a number and the extension are added.
TEST_P(BaseNames, AreValidFileNames)
{
    const std::string base = PanoramaBaseName(GetParam().first, GetParam().last);
    EXPECT_EQ(base, GetParam().base);
    // The suffix " (9999).jpg" takes 11 bytes, so a base cut to 244 bytes gives exactly 255, the
    // NAME_MAX of Linux. A larger cut would make the file impossible to create once numbers grow
    // to four digits.
    const std::string longest = NumberedName(base, 9999);
    EXPECT_LE(longest.size(), static_cast<std::size_t>(NAME_MAX));
    EXPECT_EQ(longest.find('/'), std::string::npos);
}

// Two of these and a dash make 401 bytes, well past the limit. Cut to 244 they leave 200 letters,
// the dash and 43 letters of the second stem.
const std::string kStem200 = std::string(200, 's');
// 150 two-byte characters a stem: the cut must not split one.
std::string Accented(int count)
{
    // The text grows by two bytes for each count, so Accented(150) is 300 bytes and Accented(122)
    // is the 244 that fit. The limit is on bytes, not characters.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\xc3\xa9";
    return text;
}

// Only the start of the whole name loses its dots: "..jpg" has the stem "." and leaves nothing,
// while ".jpg" as the last photo keeps its dot behind the dash, giving "-.jpg". Directories and
// the last extension go, so "last.tar.jpg" gives "last.tar". Bytes that are not UTF-8 pass through
// unchanged and are simply cut at 244.
INSTANTIATE_TEST_SUITE_P(
    Rows, BaseNames,
    testing::Values(
        NameCase{"Plain", "/p/IMG_0001.jpg", "/p/IMG_0004.jpg", "IMG_0001-IMG_0004"},
        NameCase{"SpacesAndQuotes", "/p/a \"b\" 'c'.JPG", "/q/d e.jpeg", "a \"b\" 'c'-d e"},
        NameCase{"LeadingDash", "/p/-rf.jpg", "/p/--x.jpg", "-rf---x"},
        // A leading dot would hide the panorama.
        NameCase{"LeadingDots", "/p/..hidden.jpg", "/p/b.jpg", "hidden-b"},
        NameCase{"NoExtension", "/p/first", "/p/last.tar.jpg", "first-last.tar"},
        NameCase{"ControlCharacters", "/p/a\nb.jpg", "/p/c\td.jpg", "a_b-c_d"},
        NameCase{"Latin1Bytes", "/p/\xe9t\xe9.jpg", "/p/b.jpg", "\xe9t\xe9-b"},
        NameCase{"NothingLeft", "/p/..jpg", "/p/.jpg", "-.jpg"},
        // Cut to leave room for " (9999).jpg" within 255 bytes.
        NameCase{"LongStems", "/p/" + kStem200 + ".jpg", "/p/" + kStem200 + ".jpg",
                 (kStem200 + "-" + kStem200).substr(0, 244)},
        NameCase{"LongUtf8Stems", "/p/" + Accented(150) + ".jpg", "/p/x.jpg", Accented(122)},
        NameCase{"LongLatin1Stems", "/p/" + std::string(300, '\xe9') + ".jpg", "/p/x.jpg",
                 std::string(244, '\xe9')}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// Number 1 stands for the plain name, so the first name with a visible number carries 2. Code that
// counts upwards from 1 therefore tries the plain name first.
TEST(NumberedNames, FirstHasNoNumber)
{
    EXPECT_EQ(NumberedName("a-b", 1), "a-b.jpg");
    EXPECT_EQ(NumberedName("a-b", 2), "a-b (2).jpg");
    EXPECT_EQ(NumberedName("a-b", 9999), "a-b (9999).jpg");
}

// --- The pictures folder ---------------------------------------------------------------------

// Makes `folder` another user's, as root can; false when this process cannot.
bool GiveAway(const fs::path& folder)
{
    // The mode is opened to everyone before the owner changes, and this happens even when the
    // result is false. Root passes permission bits anyway, so a refusal seen in these tests has to
    // come from looking at the folder's owner or mode, not from a write that failed.
    fs::permissions(folder, fs::perms::all);
    return geteuid() == 0 && chown(folder.c_str(), 65534, 65534) == 0;
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. A path that cannot be
// examined gives 0, which differs from each mode expected here.
mode_t Mode(const fs::path& path)
{
    struct stat status { };
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Both levels start out missing. The first call has to make Pictures and Panoramas, each with mode
// 0700, and the second call has to open the same folder without resetting its mode.
TEST(PanoramaFolder, IsMadePrivateWhenMissing)
{
    TempDir home;
    const fs::path pictures = home / "Pictures";
    EXPECT_EQ(PanoramaFolderIn(pictures.string()).path, (pictures / "Panoramas").string());
    EXPECT_EQ(Mode(pictures), 0700u);
    EXPECT_EQ(Mode(pictures / "Panoramas"), 0700u);
    // Found again as it is, a mode the user chose kept.
    chmod((pictures / "Panoramas").c_str(), 0755);
    EXPECT_TRUE(PanoramaFolderIn(pictures.string()).IsOpen());
    EXPECT_EQ(Mode(pictures / "Panoramas"), 0755u);
    // A relative path would depend on the working directory of the process, so it gives no open
    // folder.
    EXPECT_FALSE(PanoramaFolderIn("relative/Pictures").IsOpen());
}

// Three obstacles in turn: a file in place of Pictures, a link in place of Panoramas, and a
// Pictures that links to another user's folder. The last one needs root, so it comes at the end
// and a skip loses nothing before it.
TEST(PanoramaFolder, NeverThroughSomethingElse)
{
    TempDir home;
    // Pictures is a file.
    WriteFile(home / "file", "x");
    EXPECT_EQ(PanoramaFolderIn((home / "file").string()).error, ENOTDIR);
    // Panoramas is a symbolic link, even to a folder of ours.
    fs::create_directories(home / "own" / "Pictures");
    fs::create_directory(home / "elsewhere");
    fs::create_directory_symlink(home / "elsewhere", home / "own" / "Pictures" / "Panoramas");
    // The link's target belongs to the same user, so it is the link itself in the Panoramas
    // position that is refused.
    EXPECT_FALSE(PanoramaFolderIn((home / "own" / "Pictures").string()).IsOpen());
    // Pictures links to another user's folder.
    fs::create_directory(home / "theirs");
    if (!GiveAway(home / "theirs"))
        GTEST_SKIP() << "needs root to make a folder another user's";
    fs::create_directory_symlink(home / "theirs", home / "Pictures");
    // The error tells the cases apart: EACCES for a folder that belongs to someone else, ENOTDIR
    // above for something that is no folder. The check after it shows that no Panoramas folder was
    // made there before the refusal.
    EXPECT_EQ(PanoramaFolderIn((home / "Pictures").string()).error, EACCES);
    EXPECT_TRUE(fs::is_empty(home / "theirs"));
}

// --- Saving ----------------------------------------------------------------------------------

// The bytes of a JPEG with an APP1 segment holding `tiff` (EXIF without its signature) after SOI.
constexpr const char* kFileTime = "2030:01:02 03:04:05";

// Expects jpeg to start with the two SOI bytes and puts the new segment right behind them, before
// the rest of the picture. The tiff bytes are not checked, so rows can pass broken ones.
std::string WithExifSegment(const std::string& jpeg, const std::string& tiff)
{
    // The length counts its own two bytes and the six of the signature, but not the two marker
    // bytes. For 100 bytes of tiff it is 108, stored high byte first as 00 6C. It has to fit 16
    // bits, so tiff may hold at most 65527 bytes.
    const std::size_t length = 2 + 6 + tiff.size();
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    // The explicit size keeps the two NUL bytes of the signature; built from the plain literal,
    // the string would end after "Exif".
    segment += std::string("Exif\0\0", 6) + tiff;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// Gives the bare TIFF structure without the "Exif" signature, which is the form WithExifSegment
// expects. The caller's byte order is fixed to little-endian, so the bytes do not vary with the
// machine.
std::string Encoded(const Exiv2::ExifData& exif)
{
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return std::string(reinterpret_cast<const char*>(blob.data()), blob.size());
}

// Mixes tags that a panorama should inherit, such as the maker and the date, with ones it must not
// take over as they are: orientation 6, the description, and a pixel width of 64 that would be
// wrong for the 300 pixel result.
Exiv2::ExifData CameraExif(const std::string& date)
{
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Maker";
    exif["Exif.Image.Model"] = "Model 1";
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.ImageDescription"] = "not carried over";
    exif["Exif.Photo.DateTimeOriginal"] = date;
    exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    exif["Exif.Photo.LensModel"] = "Lens 24mm";
    exif["Exif.Photo.PixelXDimension"] = uint32_t(64);
    exif["Exif.GPSInfo.GPSLatitudeRef"] = "S";
    exif["Exif.GPSInfo.GPSLatitude"] = "33/1 52/1 0/1";
    return exif;
}

// Exiv2 owns the opened image, so both sets are copied out here and stay valid after it is closed.
struct Metadata {
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
};

Metadata ReadMetadata(const std::string& path)
{
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    return {image->exifData(), image->xmpData()};
}

// A missing tag reads as "(none)" instead of failing, so a table row can expect absence with the
// same comparison it uses for a value. The lookup goes through findKey, which does not add the key
// the way operator[] would.
std::string Value(const Exiv2::ExifData& exif, const char* key)
{
    const auto found = exif.findKey(Exiv2::ExifKey(key));
    return found == exif.end() ? "(none)" : found->toString();
}

std::string Value(const Exiv2::XmpData& xmp, const char* key)
{
    const auto found = xmp.findKey(Exiv2::XmpKey(key));
    return found == xmp.end() ? "(none)" : found->toString();
}

// The request starts out able to succeed: two photos in a folder of the test's own, a finished
// panorama in a separate work folder, and a pictures folder that is named but not made. Tests then
// change one part of it. Keeping the work folder apart lets them count the entries beside the
// photos exactly.
class Saving : public testing::Test {
protected:
    void SetUp() override
    {
        // The 300 by 100 size matters: the metadata tests expect it as the pixel dimensions, and
        // the project lines crop their canvas to the same size.
        WriteFile(m_work / "panorama.jpg", samples::EncodeJpeg(samples::Photo(300, 100)));
        // Has to be filled before SetPhotos runs, which writes these bytes for the last photo and,
        // unless given others, for the first.
        m_photo = samples::EncodeJpeg(samples::Photo());
        m_request.panorama = (m_work / "panorama.jpg").string();
        m_request.picturesFolders = {(m_home / "Pictures").string()};
        SetPhotos(m_photos.Path(), m_photos.Path());
    }

    // Replaces the request's photo list but leaves files of an earlier call on disk, so a test
    // that counts entries either uses a fresh subfolder or writes the same names again. The names
    // lead to the base "IMG_0001-IMG_0003". Empty firstBytes means the plain photo without EXIF.
    void SetPhotos(const fs::path& firstFolder, const fs::path& lastFolder, const std::string& firstBytes = {})
    {
        fs::create_directories(firstFolder);
        fs::create_directories(lastFolder);
        WriteFile(firstFolder / "IMG_0001.jpg", firstBytes.empty() ? m_photo : firstBytes);
        WriteFile(lastFolder / "IMG_0003.jpg", m_photo);
        m_request.photos = {(firstFolder / "IMG_0001.jpg").string(), (lastFolder / "IMG_0003.jpg").string()};
        // Later than any EXIF date below: a photo without one is the latest.
        for (const auto& photo : m_request.photos)
            SetFileTime(photo, kFileTime);
    }

    // `local` ("YYYY:MM:DD HH:MM:SS", local time) as the file's modification time.
    static void SetFileTime(const std::string& path, const char* local)
    {
        // Zeroed first, because strptime sets only the fields that its format names.
        std::tm parts { };
        ASSERT_TRUE(strptime(local, "%Y:%m:%d %H:%M:%S", &parts));
        // A negative value lets mktime work out whether daylight saving applies on that date. With
        // the zero from above, a summer time would be taken as standard time and come out an hour
        // off where clocks change.
        parts.tm_isdst = -1;
        // The first entry is the access time, the second the modification time; both are set to
        // the same second.
        const timespec times[2] = {{std::mktime(&parts), 0}, {std::mktime(&parts), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // An empty string means that nothing was saved. Tests that need the reason call SavePanorama
    // themselves and look at the outcome's failure.
    std::string Save() { return SavePanorama(m_store, m_request, m_log).path; }

    static bool Decodes(const std::string& path) { return !QImage(QString::fromStdString(path)).isNull(); }

    platform::PosixFileStore m_store;
    TempDir m_work;
    TempDir m_photos;
    TempDir m_home;
    std::string m_photo;
    SaveRequest m_request;
    std::string m_log;
};

TEST_F(Saving, BesideTheFirstPhotoUnderFreeNamesNeverReplacing)
{
    // The last photo's folder does not matter.
    SetPhotos(m_photos / "first", m_photos / "last");
    // Takes number 2 before the first job. The 100 saves then use the plain name and the numbers 3
    // to 101, and the folder ends with one photo, this file and 100 panoramas, which makes 102
    // entries.
    WriteFile(m_photos / "first" / "IMG_0001-IMG_0003 (2).jpg", "someone's");
    // Being a set, it would shrink if two jobs reported the same path, so its size proves that the
    // 100 names differ.
    std::set<std::string> saved;
    for (int job = 0; job < 100; ++job)
        saved.insert(Save());
    EXPECT_EQ(saved.size(), 100u);
    // The set sorts by bytes, not by number. A space comes before a dot, so numbered names precede
    // the plain one, and a closing bracket comes before a digit, so "(10)" precedes "(100)" and
    // "(101)".
    EXPECT_EQ(*saved.begin(), (m_photos / "first" / "IMG_0001-IMG_0003 (10).jpg").string());
    EXPECT_TRUE(saved.count((m_photos / "first" / "IMG_0001-IMG_0003.jpg").string()));
    EXPECT_TRUE(saved.count((m_photos / "first" / "IMG_0001-IMG_0003 (101).jpg").string()));
    EXPECT_EQ(ReadFile(m_photos / "first" / "IMG_0001-IMG_0003 (2).jpg"), "someone's");
    EXPECT_TRUE(Decodes(*saved.begin()));
    // Photos, 100 panoramas and the one that was there: no temporary left.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_photos / "first"), fs::directory_iterator()), 102);
    // The pictures folder is a fallback and is not even created while the photos' folder accepts
    // the panorama.
    EXPECT_FALSE(fs::exists(m_home / "Pictures"));
}

TEST_F(Saving, ThroughALinkedPhotoFolderOfOurs)
{
    // A photo folder reached through a link is accepted when the target is the user's own, unlike
    // a link in the place of Panoramas. The returned path keeps the link's name, while the file
    // itself lies in the real folder.
    fs::create_directory(m_photos / "real");
    fs::create_directory_symlink(m_photos / "real", m_photos / "link");
    SetPhotos(m_photos / "link", m_photos / "link");
    EXPECT_EQ(Save(), (m_photos / "link" / "IMG_0001-IMG_0003.jpg").string());
    EXPECT_TRUE(fs::is_regular_file(m_photos / "real" / "IMG_0001-IMG_0003.jpg"));
}

TEST_F(Saving, InThePicturesFolderWhenThePhotosFolderIsNotOurs)
{
    SetPhotos(m_photos / "theirs", m_photos / "theirs");
    if (!GiveAway(m_photos / "theirs"))
        GTEST_SKIP() << "needs root to make a folder another user's";
    const std::string saved = Save();
    EXPECT_EQ(saved, (m_home / "Pictures" / "Panoramas" / "IMG_0001-IMG_0003.jpg").string()) << m_log;
    EXPECT_TRUE(Decodes(saved));
    // Still just the two photos: the refused attempt left neither a panorama nor a temporary
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_photos / "theirs"), fs::directory_iterator()), 2);
    EXPECT_NE(m_log.find("cannot save beside the photos"), std::string::npos);
}

TEST_F(Saving, NowhereWhenNeitherFolderTakesIt)
{
    SetPhotos(m_photos / "theirs", m_photos / "theirs");
    if (!GiveAway(m_photos / "theirs"))
        GTEST_SKIP() << "needs root to make a folder another user's";
    WriteFile(m_home / "Pictures", "a file where the folder should be");
    // Calls SavePanorama directly because the reason is needed as well as the path. The first
    // folder fails on its owner and the second because a file stands where Pictures should be.
    const SaveOutcome outcome = SavePanorama(m_store, m_request, m_log);
    EXPECT_EQ(outcome.path, "");
    // Refused, not full: the reason says so.
    EXPECT_EQ(outcome.failure, protocol::Reason::NotAllowedToSave);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_photos / "theirs"), fs::directory_iterator()), 2);
    EXPECT_EQ(ReadFile(m_home / "Pictures"), "a file where the folder should be");
    EXPECT_NE(m_log.find("no usable Panoramas folder"), std::string::npos);
}

// The configured pictures folder is /etc, a file, another user's folder or a link to one: the next
// folder, ~/Pictures, takes the panorama, and none of them is touched.
TEST_F(Saving, PastAnUnusablePicturesFolderToTheNext)
{
    SetPhotos(m_photos / "theirs", m_photos / "theirs");
    if (!GiveAway(m_photos / "theirs"))
        GTEST_SKIP() << "needs root to make a folder another user's";
    WriteFile(m_home / "file", "x");
    fs::create_directory(m_home / "others");
    ASSERT_TRUE(GiveAway(m_home / "others"));
    fs::create_directory_symlink(m_home / "others", m_home / "link");
    // This one stays the user's own, but its mode lets everybody write, which is enough to refuse
    // it.
    fs::create_directory(m_home / "shared");
    fs::permissions(m_home / "shared", fs::perms::all);
    std::vector<fs::path> unusable = {m_home / "file", m_home / "others", m_home / "link", m_home / "shared"};
    for (const fs::path& configured : unusable) {
        SCOPED_TRACE(configured);
        // The unusable folder comes first and a good one second, so a save that lands in the
        // second shows that a refusal moves on to the next choice instead of ending the job.
        m_request.picturesFolders = {configured.string(), (m_home / "Pictures").string()};
        const std::string saved = Save();
        EXPECT_EQ(fs::path(saved).parent_path(), m_home / "Pictures" / "Panoramas") << m_log;
        // Removed so that each round starts with the same free name.
        fs::remove(saved);
    }
    EXPECT_TRUE(fs::is_empty(m_home / "others"));
    EXPECT_TRUE(fs::is_empty(m_home / "shared"));

    // When none takes it, the reason is the permission, not the space.
    fs::remove_all(m_home / "Pictures");
    // Now the fallback is given away as well, so the list holds five folders and none can be used.
    // The expected failure is then a matter of permission, as all the refusals were.
    fs::create_directory(m_home / "Pictures");
    ASSERT_TRUE(GiveAway(m_home / "Pictures"));
    unusable.push_back(m_home / "Pictures");
    m_request.picturesFolders.assign(unusable.begin(), unusable.end());
    const SaveOutcome outcome = SavePanorama(m_store, m_request, m_log);
    EXPECT_EQ(outcome.path, "");
    EXPECT_EQ(outcome.failure, protocol::Reason::NotAllowedToSave);
}

// The pictures folder of user-dirs.dirs comes first, then ~/Pictures.
TEST(PicturesFolders, TheConfiguredOneThenTheDefault)
{
    using testing_support::ScopedEnvironmentVariable;
    // HOME and XDG_CONFIG_HOME are both replaced for the length of the test, so the result does
    // not depend on the account that runs it.
    ScopedEnvironmentVariable home("HOME", "/home/kai");
    ScopedEnvironmentVariable config("XDG_CONFIG_HOME", "/config");
    testing_support::FakeFileStore files;
    EXPECT_EQ(PicturesFolderChoices(files), std::vector<std::string>{"/home/kai/Pictures"});
    files.m_files["/config/user-dirs.dirs"] = "XDG_PICTURES_DIR=\"/etc\"\n";
    // A configured folder is listed as it stands, even /etc. Whether it can be used is decided
    // only when a panorama is saved, which is why the default stays in the list behind it.
    EXPECT_EQ(PicturesFolderChoices(files), (std::vector<std::string>{"/etc", "/home/kai/Pictures"}));
    files.m_files["/config/user-dirs.dirs"] = "XDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
    // $HOME is expanded before the comparison, so a configured folder equal to the default appears
    // once and would not be tried twice.
    EXPECT_EQ(PicturesFolderChoices(files), std::vector<std::string>{"/home/kai/Pictures"});
}

// A full disk in both places (here the file size limit, its signal ignored so writes fail): no
// panorama, and no partial file or temporary left in either folder.
TEST_F(Saving, NowhereWhenBothFoldersAreFull)
{
    // Guards the test's premise: the limit below is 1000 bytes, and a panorama that fitted under
    // it would be saved without an error.
    ASSERT_GT(fs::file_size(m_request.panorama), 2000u);
    // The limit is set in a child because it applies to the whole process, and an ordinary user
    // cannot raise a lowered hard limit again. In the test process it would break later tests.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process at the first write past the limit. Ignored, the
        // write fails with an error that the saver can handle like a full disk.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit small{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &small);
        const SaveOutcome outcome = SavePanorama(m_store, m_request, m_log);
        // Leaves without running destructors, so the child does not delete the temporary folders
        // that the parent still examines. The exit status carries the verdict: 0 only for an empty
        // path together with NoRoomToSave.
        _exit(outcome.path.empty() && outcome.failure == protocol::Reason::NoRoomToSave ? 0 : 1);
    }
    int status = 0;
    // Waiting comes before the folders are counted, since the child may still be writing until
    // then.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(std::distance(fs::directory_iterator(m_photos.Path()), fs::directory_iterator()), 2);
    // Panoramas was made for the second attempt and stays, but holds nothing; the photos' folder
    // likewise has only its two photos.
    EXPECT_TRUE(fs::is_empty(m_home / "Pictures" / "Panoramas"));
}

// Each row builds the first photo from the plain JPEG it receives, and the last photo stays
// without EXIF.
struct ExifCase {
    const char* name;
    std::function<std::string(const std::string& jpeg)> firstPhoto;
    const char* dateTaken;  // what the panorama carries
};

class SavedMetadata : public Saving, public testing::WithParamInterface<ExifCase> { };

TEST_P(SavedMetadata, TakesTheFirstPhotosAndDropsTheRest)
{
    // Overwrites the first photo that SetUp wrote at the same path, and sets the file times again
    // afterwards.
    SetPhotos(m_photos.Path(), m_photos.Path(), GetParam().firstPhoto(m_photo));
    const std::string saved = Save();
    ASSERT_FALSE(saved.empty()) << m_log;
    EXPECT_TRUE(Decodes(saved));
    const Metadata metadata = ReadMetadata(saved);
    EXPECT_EQ(Value(metadata.exif, "Exif.Photo.DateTimeOriginal"), GetParam().dateTaken);
    // The camera's value was 6, a quarter turn. Carried over, it would make viewers turn the
    // finished panorama.
    EXPECT_EQ(Value(metadata.exif, "Exif.Image.Orientation"), "1");
    EXPECT_EQ(Value(metadata.exif, "Exif.Photo.PixelXDimension"), "300");
    EXPECT_EQ(Value(metadata.exif, "Exif.Photo.PixelYDimension"), "100");
    EXPECT_TRUE(Value(metadata.exif, "Exif.Image.Software").starts_with("Quiltwise "));
    for (const auto& datum : metadata.exif) {
        EXPECT_NE(datum.groupName(), "Thumbnail") << datum.key();
        EXPECT_NE(datum.key(), "Exif.Photo.MakerNote");
        EXPECT_NE(datum.key(), "Exif.Image.ImageDescription");
        // A general bound on top of the named exclusions: no carried value may reach 1024 bytes,
        // which a 60000 byte maker note or an embedded picture would break under whatever key it
        // came.
        EXPECT_LT(datum.size(), 1024) << datum.key();
    }
    // No final project: no GPano.
    EXPECT_TRUE(metadata.xmp.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SavedMetadata,
    testing::Values(
        // Without an EXIF date, the file's time.
        ExifCase{"NoExif", [](const std::string& jpeg) { return jpeg; }, kFileTime},
        ExifCase{"Camera",
                 [](const std::string& jpeg) { return WithExifSegment(jpeg, Encoded(CameraExif("2026:07:04 18:30:00"))); },
                 "2026:07:04 18:30:00"},
        // IFD offsets pointing past the end, a count of billions: dropped whole.
        ExifCase{"Broken",
                 [](const std::string& jpeg) {
                     std::string tiff = Encoded(CameraExif("2026:07:04 18:30:00"));
                     // Starts behind the eight bytes of the TIFF header, so the data still looks
                     // like TIFF and the damage is met only inside the directories. From there
                     // each seventh byte changes: 8, 15, 22 and so on.
                     for (std::size_t i = 8; i < tiff.size(); i += 7)
                         tiff[i] = '\xff';
                     return WithExifSegment(jpeg, tiff);
                 },
                 kFileTime},
        ExifCase{"NotTiff", [](const std::string& jpeg) { return WithExifSegment(jpeg, "MM\0*garbage"); },
                 kFileTime},
        ExifCase{"BigMakerNote",
                 [](const std::string& jpeg) {
                     Exiv2::ExifData exif = CameraExif("2026:01:02 03:04:05");
                     Exiv2::DataValue note(Exiv2::undefined);
                     // With 60000 bytes the note dominates the segment yet still leaves room for
                     // the other tags below the 16 bit length limit of a JPEG segment.
                     const std::vector<Exiv2::byte> bytes(60000, 0x5a);
                     note.read(bytes.data(), static_cast<long>(bytes.size()));
                     exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &note);
                     return WithExifSegment(jpeg, Encoded(exif));
                 },
                 "2026:01:02 03:04:05"},
        ExifCase{"EmbeddedThumbnail",
                 [](const std::string& jpeg) {
                     Exiv2::ExifData exif = CameraExif("2026:01:02 03:04:05");
                     Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(jpeg.data()),
                                                             static_cast<long>(jpeg.size()));
                     return WithExifSegment(jpeg, Encoded(exif));
                 },
                 "2026:01:02 03:04:05"}),
    [](const testing::TestParamInfo<ExifCase>& info) { return std::string(info.param.name); });

TEST_F(Saving, CylindricalResultCarriesGPano)
{
    SetPhotos(m_photos.Path(), m_photos.Path(), WithExifSegment(m_photo, Encoded(CameraExif("2026:07:04 18:30:00"))));
    // Repeats the first photo between the two, so the request names three. The expected
    // SourcePhotosCount of 3 shows that entries are counted, not distinct files.
    m_request.photos.insert(m_request.photos.begin() + 1, m_request.photos.front());
    // 100 of 360 degrees over a 320 wide canvas; the 300 x 100 crop starts at 10, 20.
    m_request.finalProject = "p f1 w320 h150 v100 E0 R0 S10,310,20,120 n\"TIFF_m\"\n";
    const Metadata metadata = ReadMetadata(Save());
    const auto& xmp = metadata.xmp;
    EXPECT_EQ(Value(xmp, "Xmp.GPano.ProjectionType"), "cylindrical");
    EXPECT_EQ(Value(xmp, "Xmp.GPano.UsePanoramaViewer"), "True");
    EXPECT_EQ(Value(xmp, "Xmp.GPano.CroppedAreaImageWidthPixels"), "300");
    EXPECT_EQ(Value(xmp, "Xmp.GPano.CroppedAreaImageHeightPixels"), "100");
    // The canvas of 320 pixels spans 100 degrees, so a full turn is 320 * 360 / 100 = 1152 pixels
    // wide. For a cylinder the full height is just the canvas height.
    EXPECT_EQ(Value(xmp, "Xmp.GPano.FullPanoWidthPixels"), "1152");
    EXPECT_EQ(Value(xmp, "Xmp.GPano.FullPanoHeightPixels"), "150");
    // The canvas sits in the middle of the full turn, (1152 - 320) / 2 = 416 pixels from its left
    // edge, and the crop starts 10 pixels further in. The top needs no such shift and is the
    // crop's own 20.
    EXPECT_EQ(Value(xmp, "Xmp.GPano.CroppedAreaLeftPixels"), "426");
    EXPECT_EQ(Value(xmp, "Xmp.GPano.CroppedAreaTopPixels"), "20");
    EXPECT_EQ(Value(xmp, "Xmp.GPano.SourcePhotosCount"), "3");
    EXPECT_EQ(Value(xmp, "Xmp.GPano.FirstPhotoDate"), "2026-07-04T18:30:00");
    // The last photo has no EXIF: its file's time.
    EXPECT_EQ(Value(xmp, "Xmp.GPano.LastPhotoDate"), "2030-01-02T03:04:05");
    EXPECT_TRUE(Value(xmp, "Xmp.GPano.StitchingSoftware").starts_with("Quiltwise "));

    // Only f1 becomes f0, a flat projection without a place on a sphere or cylinder, so no GPano
    // data is written. The second save gets the next free name beside the first.
    m_request.finalProject = "p f0 w320 h150 v100 S10,310,20,120\n";
    EXPECT_TRUE(ReadMetadata(Save()).xmp.empty());
}

// What the viewer reads to pan round and round is what the stitcher writes: a ring of 360 degrees
// is a full circle, a cylinder of 100 degrees is not.
TEST_F(Saving, OnlyARingIsAFullCircleToTheViewer)
{
    // Goes the whole way from project line to saved file, header scan and XMP reading, so writer
    // and reader are tested against each other and not against fixed text.
    const auto fullCircle = [this](const char* project) {
        m_request.finalProject = project;
        const std::string saved = ReadFile(Save()).value_or("");
        const codecs::JpegHeader header = codecs::ScanJpegHeader(saved);
        return codecs::IsFullCircle(codecs::ReadPanoramaXmp(header.xmp), static_cast<std::uint32_t>(header.width));
    };
    // The crop runs from 0 to 300 on a canvas 300 wide that covers 360 degrees, so picture and
    // full turn are equally wide. In the next case 300 pixels stand against a full width of 1152.
    EXPECT_TRUE(fullCircle("p f2 w300 h150 v360 E0 R0 S0,300,20,120 n\"TIFF_m\"\n"));
    EXPECT_FALSE(fullCircle("p f1 w320 h150 v100 E0 R0 S10,310,20,120 n\"TIFF_m\"\n"));
}

// The earliest and latest photo of the panorama, whatever the job's order: by EXIF date, else by
// the file's time. The camera's tags come from the earliest.
struct DatesCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> photos;  // EXIF date ("" none) and file time
    const char* earliest;
    const char* latest;
    const char* model;  // of the earliest
};

class ShootingDates : public Saving, public testing::WithParamInterface<DatesCase> { };

TEST_P(ShootingDates, ComeFromTheEarliestAndLatestPhoto)
{
    // Drops the two photos from SetUp, since their file times would otherwise compete with the
    // row's dates.
    m_request.photos.clear();
    int number = 0;
    for (const auto& [exifDate, fileTime] : GetParam().photos) {
        const std::string path = (m_photos / ("IMG_" + std::to_string(++number) + ".jpg")).string();
        Exiv2::ExifData exif = CameraExif(exifDate);
        // The number in the model shows which photo the camera tags were taken from, independently
        // of the date that was chosen.
        exif["Exif.Image.Model"] = "Model " + std::to_string(number);
        if (!*exifDate)
            exif.erase(exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal")));
        WriteFile(path, WithExifSegment(m_photo, Encoded(exif)));
        // Has to follow the write, which sets the modification time to the present.
        SetFileTime(path, fileTime);
        m_request.photos.push_back(path);
    }
    // A cylindrical project is needed here because the dates of the first and last photo are
    // written only along with GPano data.
    m_request.finalProject = "p f1 w320 h150 v100 E0 R0 S10,310,20,120 n\"TIFF_m\"\n";
    const Metadata metadata = ReadMetadata(Save());
    // Turns the EXIF form into the XMP one by position: "2026:07:04 18:30:00" becomes
    // "2026-07-04T18:30:00". The colons of the time stay. The argument is a copy, so the row's
    // text is not changed.
    const auto xmpDate = [](std::string date) {
        date[4] = date[7] = '-';
        date[10] = 'T';
        return date;
    };
    EXPECT_EQ(Value(metadata.exif, "Exif.Photo.DateTimeOriginal"), GetParam().earliest);
    EXPECT_EQ(Value(metadata.exif, "Exif.Image.Model"), GetParam().model);
    EXPECT_EQ(Value(metadata.xmp, "Xmp.GPano.FirstPhotoDate"), xmpDate(GetParam().earliest));
    EXPECT_EQ(Value(metadata.xmp, "Xmp.GPano.LastPhotoDate"), xmpDate(GetParam().latest));
}

// In the shuffled row the second photo has the earliest EXIF date but the latest file time, so
// choosing it proves that EXIF goes first. In the row without EXIF dates the order comes from the
// file times alone: the second photo is earliest and the first is latest.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShootingDates,
    testing::Values(
        DatesCase{"ShuffledExifDates",
                  {{"2026:07:04 18:31:00", "2020:01:01 00:00:00"},
                   {"2026:07:04 18:30:00", "2020:01:01 00:00:09"},
                   {"2026:07:04 18:32:00", "2020:01:01 00:00:00"}},
                  "2026:07:04 18:30:00", "2026:07:04 18:32:00", "Model 2"},
        DatesCase{"FileTimesWithoutExifDates",
                  {{"", "2025:05:05 10:00:20"}, {"", "2025:05:05 10:00:00"}, {"", "2025:05:05 10:00:10"}},
                  "2025:05:05 10:00:00", "2025:05:05 10:00:20", "Model 2"},
        DatesCase{"InJobOrder",
                  {{"2026:07:04 18:30:00", "2020:01:01 00:00:00"}, {"2026:07:04 18:30:03", "2020:01:01 00:00:00"}},
                  "2026:07:04 18:30:00", "2026:07:04 18:30:03", "Model 1"}),
    [](const testing::TestParamInfo<DatesCase>& info) { return std::string(info.param.name); });

// --- What of a photo's EXIF the panorama carries ----------------------------------------------

// The EXIF that MetadataSegments writes for a photo with `exif`, decoded again.
Exiv2::ExifData CarriedExif(const Exiv2::ExifData& exif)
{
    const std::string tiff = Encoded(exif);
    MetadataSources sources;
    sources.earliestPhotoExif = tiff;
    sources.width = 300;
    sources.height = 100;
    std::string log;
    const std::string segments = MetadataSegments(sources, log);
    Exiv2::ExifData carried;
    // Four bytes for the marker and the length, six for the "Exif" signature: the TIFF data starts
    // at byte 10.
    constexpr std::size_t kTiffStart = 4 + 6;
    EXPECT_GT(segments.size(), kTiffStart);
    // Reads the length high byte first, the reverse of WithExifSegment. The casts keep bytes above
    // 127 from becoming negative. As the length leaves out the two marker bytes, length + 2 - 10
    // bytes of TIFF follow: a length of 108 gives 100. Segments after this one are not handed to
    // the decoder.
    const std::size_t length = static_cast<unsigned char>(segments[2]) << 8 | static_cast<unsigned char>(segments[3]);
    Exiv2::ExifParser::decode(carried, reinterpret_cast<const Exiv2::byte*>(segments.data() + kTiffStart),
                              static_cast<uint32_t>(length + 2 - kTiffStart));
    return carried;
}

// A row sets one tag and names the key to look up afterwards; carried is either the unchanged
// value or the "(none)" that Value returns for a missing tag.
struct TagCase {
    const char* name;
    std::function<void(Exiv2::ExifData& exif)> set;
    const char* key;
    const char* carried;  // "(none)": left behind
};

class CarriedTags : public testing::TestWithParam<TagCase> { };

TEST_P(CarriedTags, OnlyKnownTagsOfTheirTypeAndRange)
{
    Exiv2::ExifData exif;
    // A harmless tag beside the tested one. It has to survive in each row, so that a bad value
    // costs only itself and not the rest of the EXIF.
    exif["Exif.Image.Make"] = "Maker";
    GetParam().set(exif);
    const Exiv2::ExifData carried = CarriedExif(exif);
    EXPECT_EQ(Value(carried, GetParam().key), GetParam().carried);
    EXPECT_EQ(Value(carried, "Exif.Image.Make"), "Maker");
}

// Adds a value with the type it was built with. Assigning text through operator[] would parse it
// into the tag's usual type, so a latitude stored as text could not be made that way. The value is
// captured by copy because the row runs long after it was built.
template <typename V>
std::function<void(Exiv2::ExifData&)> Raw(const char* key, V value)
{
    return [key, value](Exiv2::ExifData& exif) { exif.add(Exiv2::ExifKey(key), &value); };
}

// Coordinates are checked part by part and as a sum: 75 minutes are refused although 10 degrees 75
// minutes is only 11.25 degrees, and 90 degrees 30 minutes because it makes 90.5. Text is carried
// only as valid UTF-8 without control or direction-changing characters, so an accented name passes
// while a line break or an escape does not.
INSTANTIATE_TEST_SUITE_P(
    Rows, CarriedTags,
    testing::Values(
        TagCase{"Latitude", [](auto& e) { e["Exif.GPSInfo.GPSLatitude"] = "33/1 52/1 30/1"; },
                "Exif.GPSInfo.GPSLatitude", "33/1 52/1 30/1"},
        TagCase{"LatitudeBeyondThePole", [](auto& e) { e["Exif.GPSInfo.GPSLatitude"] = "999/1 0/1 0/1"; },
                "Exif.GPSInfo.GPSLatitude", "(none)"},
        TagCase{"LatitudeMinutesPastAnHour", [](auto& e) { e["Exif.GPSInfo.GPSLatitude"] = "10/1 75/1 0/1"; },
                "Exif.GPSInfo.GPSLatitude", "(none)"},
        TagCase{"LatitudeOverNinetyInAll", [](auto& e) { e["Exif.GPSInfo.GPSLatitude"] = "90/1 30/1 0/1"; },
                "Exif.GPSInfo.GPSLatitude", "(none)"},
        TagCase{"LatitudeOfZeroDenominator", [](auto& e) { e["Exif.GPSInfo.GPSLatitude"] = "33/0 52/1 0/1"; },
                "Exif.GPSInfo.GPSLatitude", "(none)"},
        TagCase{"LatitudeAsText", Raw("Exif.GPSInfo.GPSLatitude", Exiv2::AsciiValue("33 52 0")),
                "Exif.GPSInfo.GPSLatitude", "(none)"},
        TagCase{"Longitude", [](auto& e) { e["Exif.GPSInfo.GPSLongitude"] = "151/1 12/1 0/1"; },
                "Exif.GPSInfo.GPSLongitude", "151/1 12/1 0/1"},
        TagCase{"LongitudeBeyond180", [](auto& e) { e["Exif.GPSInfo.GPSLongitude"] = "181/1 0/1 0/1"; },
                "Exif.GPSInfo.GPSLongitude", "(none)"},
        TagCase{"LatitudeRef", [](auto& e) { e["Exif.GPSInfo.GPSLatitudeRef"] = "S"; },
                "Exif.GPSInfo.GPSLatitudeRef", "S"},
        TagCase{"LatitudeRefNotALetterOfIt", [](auto& e) { e["Exif.GPSInfo.GPSLatitudeRef"] = "X"; },
                "Exif.GPSInfo.GPSLatitudeRef", "(none)"},
        TagCase{"AltitudeOfTheMoon", [](auto& e) { e["Exif.GPSInfo.GPSAltitude"] = "384400000/1"; },
                "Exif.GPSInfo.GPSAltitude", "(none)"},
        TagCase{"UnknownGpsTag",
                Raw("Exif.GPSInfo.0x9999", Exiv2::DataValue(std::vector<Exiv2::byte>(1000, 0x41).data(), 1000)),
                "Exif.GPSInfo.0x9999", "(none)"},
        TagCase{"GpsProcessingMethod",
                [](auto& e) { e["Exif.GPSInfo.GPSProcessingMethod"] = "charset=Ascii GPS"; },
                "Exif.GPSInfo.GPSProcessingMethod", "(none)"},
        TagCase{"Artist", [](auto& e) { e["Exif.Image.Artist"] = "K\xc4\x81i Ngata"; }, "Exif.Image.Artist",
                "K\xc4\x81i Ngata"},
        TagCase{"ArtistWithEscape", [](auto& e) { e["Exif.Image.Artist"] = "Kai\x1b[2J"; }, "Exif.Image.Artist",
                "(none)"},
        TagCase{"ArtistWithRightToLeftOverride",
                [](auto& e) { e["Exif.Image.Artist"] = "Kai \xe2\x80\xaegpj.exe"; }, "Exif.Image.Artist", "(none)"},
        TagCase{"ModelWithLineBreak", [](auto& e) { e["Exif.Image.Model"] = "One\nTwo"; }, "Exif.Image.Model",
                "(none)"},
        TagCase{"ModelNotUtf8", [](auto& e) { e["Exif.Image.Model"] = "Caf\xe9"; }, "Exif.Image.Model", "(none)"},
        TagCase{"ExposureAsText", Raw("Exif.Photo.ExposureTime", Exiv2::AsciiValue("1/60")), "Exif.Photo.ExposureTime",
                "(none)"}),
    [](const testing::TestParamInfo<TagCase>& info) { return std::string(info.param.name); });

// --- Geometry and the JPEG header ------------------------------------------------------------

struct GeometryCase {
    // An empty geometry means that the project has no place on a full sphere or cylinder, so no
    // such data can be given.
    const char* name;
    std::string project;
    std::optional<PanoramaGeometry> geometry;
};

class Geometries : public testing::TestWithParam<GeometryCase> { };

TEST_P(Geometries, FromTheFinalProject)
{
    // Parsing must succeed even in rows that expect no geometry, so that their refusal comes from
    // GeometryOf and not from an unreadable line.
    const auto project = ParseProject(GetParam().project);
    ASSERT_TRUE(project);
    // The picture size of 3000 by 1000 agrees with the crop of each row, for example 300 to 3300
    // and 100 to 1100.
    const auto geometry = GeometryOf(*project, 3000, 1000);
    // Both must be present or both absent. Stopping here on a mismatch keeps the comparisons below
    // from reading an expected value that is not there.
    ASSERT_EQ(geometry.has_value(), GetParam().geometry.has_value());
    if (!geometry)
        return;
    EXPECT_EQ(geometry->projectionType, GetParam().geometry->projectionType);
    EXPECT_EQ(geometry->fullWidth, GetParam().geometry->fullWidth);
    EXPECT_EQ(geometry->fullHeight, GetParam().geometry->fullHeight);
    EXPECT_EQ(geometry->croppedLeft, GetParam().geometry->croppedLeft);
    EXPECT_EQ(geometry->croppedTop, GetParam().geometry->croppedTop);
}

// For the 120 degree part the full width is 3600 * 360 / 120 = 10800 and the height half of it,
// 5400. The crop's left edge is (10800 - 3600) / 2 + 300 = 3900 and its top (5400 - 1200) / 2 +
// 100 = 2200. In the row beyond the sphere a width of 3000 allows a height of 1500, so a canvas
// 2000 high would put the top at -250.
INSTANTIATE_TEST_SUITE_P(
    Rows, Geometries,
    testing::Values(
        // A full turn: the canvas is the whole width; the horizon is the canvas's middle row.
        GeometryCase{"FullTurn", "p f2 w3200 h1200 v360 S100,3100,150,1150",
                     PanoramaGeometry{"equirectangular", 3200, 1600, 100, 350}},
        GeometryCase{"PartEquirectangular", "p f2 w3600 h1200 v120 S300,3300,100,1100",
                     PanoramaGeometry{"equirectangular", 10800, 5400, 3900, 2200}},
        GeometryCase{"Cylindrical", "p f1 w3600 h1100 v180 S300,3300,50,1050",
                     PanoramaGeometry{"cylindrical", 7200, 1100, 2100, 50}},
        GeometryCase{"Rectilinear", "p f0 w3600 h1200 v90 S300,3300,100,1100", std::nullopt},
        GeometryCase{"Fisheye", "p f3 w3600 h1200 v90 S300,3300,100,1100", std::nullopt},
        GeometryCase{"NoFieldOfView", "p f2 w3600 h1200 S300,3300,100,1100", std::nullopt},
        GeometryCase{"WiderThanATurn", "p f2 w3600 h1200 v400 S300,3300,100,1100", std::nullopt},
        // The picture cannot be larger than the sphere it is part of.
        GeometryCase{"PictureBeyondTheSphere", "p f2 w3000 h2000 v360 S0,3000,0,1000", std::nullopt},
        GeometryCase{"CropOutsideTheCanvas", "p f1 w3600 h1200 v180 S4000,7000,0,1000", std::nullopt}),
    [](const testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

}  // namespace
