#include "companions/quiltwise/PanoramaSaver.h"

#include "companions/history/PanoramaHistoryFile.h"
#include "companions/quiltwise/JpegHeader.h"
#include "companions/quiltwise/PanoramaMetadata.h"
#include "companions/quiltwise/PanoramaThumbnail.h"
#include "handheld/TextEncoding.h"
#include "platform/ExecutablePath.h"
#include "platform/FileStore.h"
#include "protocol/PanoramaHistory.h"
#include "protocol/StitchResult.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace quiltwise {
namespace {

// " (9999).jpg" is the longest ending a base name gets.
constexpr int kMaxNumber = 9999;
constexpr std::size_t kMaxBaseBytes = NAME_MAX - std::char_traits<char>::length(" (9999).jpg");
// A photo's EXIF segment lies in its first segments; a panorama's frame header right after its
// tables.
constexpr std::size_t kPhotoHeaderBytes = 256 * 1024;
constexpr std::size_t kPanoramaHeaderBytes = 1024 * 1024;
constexpr std::size_t kMaxProjectBytes = 16 * 1024 * 1024;
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

std::string Stem(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

// Where to cut `base` to at most `limit` bytes: after a whole character when it is UTF-8.
std::size_t CutPosition(std::string_view base, std::size_t limit)
{
    std::size_t at = 0;
    std::size_t lastFit = 0;
    while (at < base.size()) {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(base.substr(at), code);
        if (length == 0)
            return limit;  // not text: any byte will do
        at += length;
        if (at <= limit)
            lastFit = at;
    }
    return lastFit;
}

// Up to `limit` bytes from the start of the regular file at `path`, and its stamp; "" for anything else.
std::string ReadStart(platform::FileStore& files, const std::string& path, std::size_t limit,
                      platform::FileStamp& stamp)
{
    std::string bytes;
    files.ReadFileStart(path, limit, bytes, stamp);
    return bytes;
}

// The photos' earliest and latest dates, and the EXIF start of the earliest photo.
struct ShootingSpan {
    std::string earliestStart;
    std::string earliestDate;
    std::string latestDate;
};

ShootingSpan SpanOf(platform::FileStore& files, const std::vector<std::string>& photos)
{
    ShootingSpan span;
    for (const std::string& photo : photos) {
        platform::FileStamp stamp;
        std::string start = ReadStart(files, photo, kPhotoHeaderBytes, stamp);
        const std::string date = PhotoDate(ScanJpegHeader(start).exif, stamp.modifiedSeconds);
        if (date.empty())
            continue;
        // The first of equal dates is the earliest, the last the latest, as they were shot.
        if (span.earliestDate.empty() || date < span.earliestDate) {
            span.earliestDate = date;
            span.earliestStart = std::move(start);
        }
        if (span.latestDate.empty() || date >= span.latestDate)
            span.latestDate = date;
    }
    return span;
}

// The value of a user-dirs.dirs line `XDG_PICTURES_DIR="..."` with its escapes undone, "" when the
// line is not that or not in the file's form.
std::string PicturesValue(std::string_view line, const std::string& home)
{
    constexpr std::string_view kKey = "XDG_PICTURES_DIR=\"";
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
        line.remove_prefix(1);
    if (!line.starts_with(kKey))
        return {};
    line.remove_prefix(kKey.size());
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size() && !closed; ++i) {
        if (line[i] == '\\' && i + 1 < line.size())
            value += line[++i];
        else if (line[i] == '"')
            closed = true;
        else
            value += line[i];
    }
    if (!closed)
        return {};
    if (value.starts_with("$HOME/") || value == "$HOME")
        value = home + value.substr(5);
    if (!value.starts_with('/') || value.find('\0') != std::string::npos)
        return {};
    while (value.size() > 1 && value.ends_with('/'))
        value.pop_back();
    return value;
}

// The folder `path` opened, held so its checks hold for what is written; -1 unless it is a folder
// of this user's.
int OpenOwnFolder(int at, const char* path, int flags)
{
    const int fd = openat(at, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
    struct stat status { };
    if (fd >= 0 && (fstat(fd, &status) != 0 || status.st_uid != geteuid())) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// The user's home: $HOME when absolute, else the password database's.
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    const passwd* entry = getpwuid(geteuid());
    return entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : std::string();
}

}  // namespace

std::string PanoramaBaseName(const std::string& firstPhoto, const std::string& lastPhoto)
{
    std::string base = Stem(firstPhoto) + "-" + Stem(lastPhoto);
    // A leading dot would hide the file.
    base.erase(0, base.find_first_not_of('.'));
    for (char& c : base) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    }
    if (base.size() > kMaxBaseBytes)
        base.resize(CutPosition(base, kMaxBaseBytes));
    return base.empty() || base == "-" ? "panorama" : base;
}

std::string NumberedName(const std::string& base, int number)
{
    return number <= 1 ? base + ".jpg" : base + " (" + std::to_string(number) + ").jpg";
}

std::string PicturesFolder(std::string_view userDirs, const std::string& home)
{
    std::string pictures;
    // As the shell that sources the file would: the last definition counts.
    while (!userDirs.empty()) {
        const std::size_t end = userDirs.find('\n');
        if (std::string value = PicturesValue(userDirs.substr(0, end), home); !value.empty())
            pictures = std::move(value);
        userDirs.remove_prefix(end == std::string_view::npos ? userDirs.size() : end + 1);
    }
    // The home itself means the folder is switched off.
    return pictures.empty() || pictures == home ? home + "/Pictures" : pictures;
}

std::string PanoramaFolderIn(const std::string& pictures)
{
    if (!pictures.starts_with('/'))
        return {};
    int picturesFd = OpenOwnFolder(AT_FDCWD, pictures.c_str(), 0);
    if (picturesFd < 0 && errno == ENOENT && mkdir(pictures.c_str(), 0700) == 0)
        picturesFd = OpenOwnFolder(AT_FDCWD, pictures.c_str(), 0);
    if (picturesFd < 0)
        return {};
    constexpr const char* kPanoramas = "Panoramas";
    if (mkdirat(picturesFd, kPanoramas, 0700) != 0 && errno != EEXIST) {
        close(picturesFd);
        return {};
    }
    const int panoramasFd = OpenOwnFolder(picturesFd, kPanoramas, O_NOFOLLOW);
    close(picturesFd);
    if (panoramasFd < 0)
        return {};
    close(panoramasFd);
    return pictures + "/" + kPanoramas;
}

std::string SavePanorama(platform::FileStore& files, const SaveRequest& request, std::string& log)
{
    if (request.photos.empty())
        return {};
    const std::string& firstPhoto = request.photos.front();
    const std::string& lastPhoto = request.photos.back();
    platform::FileStamp stamp;
    const std::string panoramaStart = ReadStart(files, request.panorama, kPanoramaHeaderBytes, stamp);
    const JpegHeader panorama = ScanJpegHeader(panoramaStart);
    std::string head;
    std::size_t bodyStart = 0;
    if (panorama.valid) {
        const ShootingSpan span = SpanOf(files, request.photos);
        MetadataSources sources;
        sources.earliestPhotoExif = ScanJpegHeader(span.earliestStart).exif;
        sources.earliestDate = span.earliestDate;
        sources.latestDate = span.latestDate;
        sources.photoCount = static_cast<int>(request.photos.size());
        sources.width = panorama.width;
        sources.height = panorama.height;
        sources.finalProject = request.finalProject;
        head = panorama.lead + MetadataSegments(sources, log);
        bodyStart = panorama.bodyStart;
    } else {
        log += "the panorama's header is not read: saved without metadata\n";
    }

    const std::string base = PanoramaBaseName(firstPhoto, lastPhoto);
    const auto nameFor = [&base](int number) { return NumberedName(base, number); };
    const std::string photoFolder = platform::FolderOf(firstPhoto);
    const auto beside = files.PublishNew(photoFolder.empty() ? "/" : photoFolder, nameFor, kMaxNumber, head,
                                         request.panorama, bodyStart);
    if (!beside.path.empty())
        return beside.path;
    log += "cannot save beside the photos in " + photoFolder + ": " + std::strerror(beside.error) + "\n";

    const std::string panoramas = PanoramaFolderIn(request.picturesFolder);
    if (panoramas.empty()) {
        log += "no usable Panoramas folder in " + request.picturesFolder + "\n";
        return {};
    }
    const auto inPictures = files.PublishNew(panoramas, nameFor, kMaxNumber, head, request.panorama, bodyStart);
    if (inPictures.path.empty())
        log += "cannot save in " + panoramas + ": " + std::strerror(inPictures.error) + "\n";
    return inPictures.path;
}

std::string SaveJobPanorama(const std::vector<std::string>& photos, const std::string& panorama,
                            const std::string& finalProject, std::string& log)
{
    const auto start = std::chrono::steady_clock::now();
    platform::FileStore& files = platform::RealFileStore();
    SaveRequest request;
    request.photos = photos;
    request.panorama = panorama;
    files.ReadRegularFile(finalProject, kMaxProjectBytes, request.finalProject);
    const std::string home = HomeFolder();
    if (!home.empty()) {
        const char* config = std::getenv("XDG_CONFIG_HOME");
        const std::string configHome = config && config[0] == '/' ? config : home + "/.config";
        std::string userDirs;
        files.ReadRegularFile(configHome + "/user-dirs.dirs", kMaxUserDirsBytes, userDirs);
        request.picturesFolder = PicturesFolder(userDirs, home);
    }
    const std::string saved = SavePanorama(files, request, log);
    if (saved.empty())
        return saved;
    if (!companions::AddToPanoramaHistory(files, protocol::PanoramaHistoryPath(), saved))
        log += "cannot add " + saved + " to the history of panoramas\n";
    if (!StoreThumbnail(saved))
        log += "no thumbnail cached for " + saved + "\n";
    // As the stages report theirs: the stitch benchmark reads it.
    char took[64];
    std::snprintf(took, sizeof took, "saving: %.2f s\n",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    log += took;
    return saved;
}

void ShowInViewer(platform::FileStore& files, const std::string& programFolder, const std::string& saved,
                  std::string& log)
{
    const std::string shown = programFolder + "/" + protocol::kPanoramaFileName;
    if (!files.ReplaceEntryWithFile(shown, saved))
        log += "cannot write " + shown + "\n";
}

}  // namespace quiltwise
