/*
 * Publishes a finished stitched JPEG as a new file in one of the user's folders, with metadata
 * drawn from the photos behind it. SavePanorama scans the panorama's header, has SpanOf date the
 * photos, builds a new head and offers the result to the first photo's folder, then to each
 * pictures folder until one takes it. SaveJobPanorama gathers the inputs for one job, calls
 * SavePanorama, and adds to the history and the thumbnail cache only once a file exists. Details
 * of what went wrong collect as lines in `log`, while the outcome carries just a path or a reason.
 */
#include "companions/quiltwise/PanoramaSaver.h"

#include "companions/history/PanoramaHistoryFile.h"
#include "codecs/JpegHeader.h"
#include "companions/quiltwise/PanoramaMetadata.h"
#include "companions/quiltwise/PanoramaThumbnail.h"
#include "handheld/TextEncoding.h"
#include "platform/ExecutablePath.h"
#include "platform/FileStore.h"
#include "platform/UserFolders.h"
#include "protocol/StitchResult.h"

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
// The ending takes 11 bytes, so with a NAME_MAX of 255 a base may have 244.
constexpr std::size_t kMaxBaseBytes = NAME_MAX - std::char_traits<char>::length(" (9999).jpg");
// A photo's EXIF segment lies in its first segments; a panorama's frame header right after its
// tables.
constexpr std::size_t kPhotoHeaderBytes = 256 * 1024;
constexpr std::size_t kPanoramaHeaderBytes = 1024 * 1024;
constexpr std::size_t kMaxProjectBytes = 16 * 1024 * 1024;

// "/p/IMG_1.tar.jpg" gives "IMG_1.tar", as only the last ending goes. A dot in first place does
// not count as the start of an ending, so ".jpg" stays whole instead of becoming empty.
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
    // The walk goes on past `limit` to the end, since one undecodable byte anywhere means the name
    // is not UTF-8. With characters of 1, 2 and 2 bytes and a limit of 4, the ends are 1, 3 and 5,
    // and the cut falls at 3.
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

// Dates are compared as text, which puts them in time order because "YYYY:MM:DD HH:MM:SS" has a
// fixed width and runs from year to second. Photos without a date are passed over; when none has
// one, all three fields stay empty.
ShootingSpan SpanOf(platform::FileStore& files, const std::vector<std::string>& photos)
{
    ShootingSpan span;
    for (const std::string& photo : photos) {
        platform::FileStamp stamp;
        std::string start = ReadStart(files, photo, kPhotoHeaderBytes, stamp);
        const std::string date = PhotoDate(codecs::ScanJpegHeader(start).exif, stamp.modifiedSeconds);
        if (date.empty())
            continue;
        // The first of equal dates is the earliest, the last the latest, as they were shot.
        if (span.earliestDate.empty() || date < span.earliestDate) {
            span.earliestDate = date;
            // `date` is a string of its own, so nothing still needed refers to `start` once its
            // bytes move into the span.
            span.earliestStart = std::move(start);
        }
        if (span.latestDate.empty() || date >= span.latestDate)
            span.latestDate = date;
    }
    return span;
}

// True for the errors of a folder that the user may not write to, as opposed to a full one.
bool IsRefusal(int error)
{
    return error == EACCES || error == EPERM || error == EROFS || error == ENOTDIR || error == ELOOP;
}

}  // namespace

// "/p/IMG_1.jpg" and "/p/IMG_9.jpg" give "IMG_1-IMG_9". The length is cut last, after the other
// steps have settled the bytes.
std::string PanoramaBaseName(const std::string& firstPhoto, const std::string& lastPhoto)
{
    std::string base = Stem(firstPhoto) + "-" + Stem(lastPhoto);
    // A leading dot would hide the file.
    base.erase(0, base.find_first_not_of('.'));
    // The cast matters where char is signed: bytes of 0x80 and up would be negative there, and
    // every non-ASCII letter would turn into underscores.
    for (char& c : base) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    }
    if (base.size() > kMaxBaseBytes)
        base.resize(CutPosition(base, kMaxBaseBytes));
    // A lone "-" is what remains when both stems are empty.
    return base.empty() || base == "-" ? "panorama" : base;
}

std::string NumberedName(const std::string& base, int number)
{
    return number <= 1 ? base + ".jpg" : base + " (" + std::to_string(number) + ").jpg";
}

std::vector<std::string> PicturesFolderChoices(platform::FileStore& files)
{
    std::vector<std::string> folders;
    if (std::string configured = platform::ConfiguredPicturesFolder(files); !configured.empty())
        folders.push_back(std::move(configured));
    const std::string home = platform::HomeFolder();
    // When the configured folder is already ~/Pictures it is not listed again, so a refusal there
    // is not tried and logged twice. The comparison is by spelling only.
    if (!home.empty() && std::ranges::find(folders, home + "/Pictures") == folders.end())
        folders.push_back(home + "/Pictures");
    return folders;
}

platform::CheckedFolder PanoramaFolderIn(const std::string& pictures)
{
    // Panoramas is made private, but one the user opened to others' reading stays so.
    return platform::OpenPrivateFolder(pictures, "Panoramas", {platform::BaseFolder::kOwn, false});
}

SaveOutcome SavePanorama(platform::FileStore& files, const SaveRequest& request, std::string& log)
{
    // front() and back() below need at least one photo. The default outcome has an empty path and
    // NoRoomToSave.
    if (request.photos.empty())
        return {};
    const std::string& firstPhoto = request.photos.front();
    const std::string& lastPhoto = request.photos.back();
    platform::FileStamp stamp;
    const std::string panoramaStart = ReadStart(files, request.panorama, kPanoramaHeaderBytes, stamp);
    const codecs::JpegHeader panorama = codecs::ScanJpegHeader(panoramaStart);
    std::string head;
    std::size_t bodyStart = 0;
    // Without a readable header, `head` stays empty and `bodyStart` 0, so the panorama is passed
    // on from its first byte, and a panorama is still saved.
    if (panorama.valid) {
        const ShootingSpan span = SpanOf(files, request.photos);
        MetadataSources sources;
        // This is a view, not a copy: `span` owns the bytes and has to live until MetadataSegments
        // has returned.
        sources.earliestPhotoExif = codecs::ScanJpegHeader(span.earliestStart).exif;
        sources.earliestDate = span.earliestDate;
        sources.latestDate = span.latestDate;
        sources.photoCount = static_cast<int>(request.photos.size());
        sources.width = panorama.width;
        sources.height = panorama.height;
        sources.finalProject = request.finalProject;
        // The new head stands in for everything before `bodyStart`, so the two must come from the
        // same scan.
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
        return {beside.path};
    log += "cannot save beside the photos in " + photoFolder + ": " + std::strerror(beside.error) + "\n";
    // Stays true only while each folder tried so far failed for want of permission. EACCES beside
    // the photos followed by ENOSPC in the pictures folder makes it false, and the reason becomes
    // NoRoomToSave.
    bool refused = IsRefusal(beside.error);

    for (const std::string& pictures : request.picturesFolders) {
        const platform::CheckedFolder panoramas = PanoramaFolderIn(pictures);
        if (!panoramas.IsOpen()) {
            log += "no usable Panoramas folder in " + pictures + ": " + std::strerror(panoramas.error) + "\n";
            refused = refused && IsRefusal(panoramas.error);
            continue;
        }
        const auto inPictures
            = files.PublishNew(panoramas.path, nameFor, kMaxNumber, head, request.panorama, bodyStart);
        if (!inPictures.path.empty())
            return {inPictures.path};
        log += "cannot save in " + panoramas.path + ": " + std::strerror(inPictures.error) + "\n";
        refused = refused && IsRefusal(inPictures.error);
    }
    return {{}, refused ? protocol::Reason::NotAllowedToSave : protocol::Reason::NoRoomToSave};
}

std::string EarliestShot(platform::FileStore& files, const std::vector<std::string>& photos)
{
    return SpanOf(files, photos).earliestDate;
}

SaveOutcome SaveJobPanorama(const std::vector<std::string>& photos, const std::string& panorama,
                            const std::string& finalProject, std::string& log)
{
    const auto start = std::chrono::steady_clock::now();
    platform::FileStore& files = platform::RealFileStore();
    SaveRequest request;
    request.photos = photos;
    request.panorama = panorama;
    // The result is not checked: a project that cannot be read does not stop the panorama from
    // being saved.
    files.ReadRegularFile(finalProject, kMaxProjectBytes, request.finalProject);
    request.picturesFolders = PicturesFolderChoices(files);
    const SaveOutcome outcome = SavePanorama(files, request, log);
    const std::string& saved = outcome.path;
    // A failed save ends here, so it leaves no history entry, no thumbnail and no timing line.
    if (saved.empty())
        return outcome;
    // From here on the file is saved, so a failure is only logged and the outcome keeps its path.
    if (!companions::AddToPanoramaHistory(files, companions::PanoramaHistoryPath(), saved))
        log += "cannot add " + saved + " to the history of panoramas\n";
    if (!StoreThumbnail(saved))
        log += "no thumbnail cached for " + saved + "\n";
    // As the stages report theirs: the stitch benchmark reads it.
    char took[64];
    // The time covers the history and the thumbnail as well as the save itself. The steady clock
    // keeps a change of the system time out of it.
    std::snprintf(took, sizeof took, "saving: %.2f s\n",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    log += took;
    return outcome;
}

void ShowInViewer(platform::FileStore& files, const std::string& programFolder, const std::string& saved,
                  std::string& log)
{
    // The name is the same for every call, so after several panoramas the one passed last is what
    // the viewer shows.
    const std::string shown = programFolder + "/" + protocol::kPanoramaFileName;
    if (!files.ReplaceEntryWithFile(shown, saved))
        log += "cannot write " + shown + "\n";
}

}  // namespace quiltwise
