#pragma once

#include "platform/FileStore.h"
#include "platform/UserFolders.h"
#include "protocol/StitchResult.h"

#include <string>
#include <string_view>
#include <vector>

namespace quiltwise {

// The saved panorama's name before its number and ".jpg": "<first stem>-<last stem>" of the two
// photos' file names, as a valid file name (no leading dot, control characters as "_") short
// enough that NumberedName stays within NAME_MAX, cut at a character boundary when it is UTF-8.
std::string PanoramaBaseName(const std::string& firstPhoto, const std::string& lastPhoto);

// "<base>.jpg" for number 1, "<base> (<number>).jpg" after.
std::string NumberedName(const std::string& base, int number);

// Where a panorama goes when the first photo's folder refuses it, in order: the pictures folder of
// user-dirs.dirs (platform's ConfiguredPicturesFolder), then ~/Pictures.
std::vector<std::string> PicturesFolderChoices(platform::FileStore& files);

// `pictures` + "/Panoramas", held open (platform's OpenPrivateFolder), made 0700 (and `pictures`
// too) when missing; not open, with the reason, when either is not a folder of this user's (a
// symbolic link to another user's folder included), others may write to it, or it cannot be made.
platform::CheckedFolder PanoramaFolderIn(const std::string& pictures);

struct SaveRequest {
    std::vector<std::string> photos;  // the panorama's photos, full paths, in the job's order
    std::string panorama;  // the stitched JPEG, in a private folder
    std::string finalProject;  // the text of the project it was stitched from
    // Where the panorama goes when the first photo's folder refuses it, the first that takes it.
    std::vector<std::string> picturesFolders;
};

// Where a panorama was saved, or why it was not.
struct SaveOutcome {
    std::string path;  // the saved file's full path; "" when no folder took it
    // NotAllowedToSave when every folder refused it for want of permission (not the user's, read-only,
    // something else in the way), else NoRoomToSave.
    protocol::Reason failure = protocol::Reason::NoRoomToSave;
};

// When the earliest of `photos` was shot (PhotoDate, "YYYY:MM:DD HH:MM:SS"); "" when none tells.
std::string EarliestShot(platform::FileStore& files, const std::vector<std::string>& photos);

// Saves the panorama as a new file (never replacing one) in the first photo's folder, else in
// PanoramaFolderIn of the first of picturesFolders that takes it, with the metadata of its
// earliest photo and the dates of its earliest and latest (MetadataSegments; a photo's date is
// PhotoDate). Every file is read through `files`. Each folder's refusal goes to `log`.
SaveOutcome SavePanorama(platform::FileStore& files, const SaveRequest& request, std::string& log);

// SavePanorama for one panorama of Quiltwise's job: the stitched JPEG `panorama` and the project
// file `finalProject` it was made from, the pictures folder of user-dirs.dirs and then ~/Pictures.
// The saved file joins the history of panoramas and its thumbnail goes into the desktop's cache. A
// job that makes several panoramas saves each in shooting order.
SaveOutcome SaveJobPanorama(const std::vector<std::string>& photos, const std::string& panorama,
                            const std::string& finalProject, std::string& log);

// Makes the program folder's panorama.jpg (the picture a viewer of the older result file shows)
// a new entry holding the saved panorama `saved`: a link or a read-only file standing there is
// replaced, never written through. A failure only goes to `log`: the saved panorama stands.
void ShowInViewer(platform::FileStore& files, const std::string& programFolder, const std::string& saved,
                  std::string& log);

}  // namespace quiltwise
