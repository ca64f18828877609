#pragma once

#include "platform/FileStore.h"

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

// The user's pictures folder: XDG_PICTURES_DIR in `userDirs` (the text of user-dirs.dirs, its
// "$HOME/..." or absolute form), else `home` + "/Pictures". `home` must be absolute.
std::string PicturesFolder(std::string_view userDirs, const std::string& home);

// `pictures` + "/Panoramas", made 0700 (and `pictures` too) when missing; "" when either is not a
// folder of this user's (a symbolic link to another user's folder included) or cannot be made.
std::string PanoramaFolderIn(const std::string& pictures);

struct SaveRequest {
    std::vector<std::string> photos;  // the panorama's photos, full paths, in the job's order
    std::string panorama;  // the stitched JPEG, in a private folder
    std::string finalProject;  // the text of the project it was stitched from
    std::string picturesFolder;  // where the panorama goes when the first photo's folder refuses it
};

// Saves the panorama as a new file (never replacing one) in the first photo's folder, else in
// PanoramaFolderIn(picturesFolder), with the metadata of its earliest photo and the dates of its
// earliest and latest (MetadataSegments; a photo's date is PhotoDate). Every file is read through
// `files`. The saved file's full path, or "" when neither folder took it (why goes to `log`).
std::string SavePanorama(platform::FileStore& files, const SaveRequest& request, std::string& log);

// SavePanorama for one panorama of Quiltwise's job: the stitched JPEG `panorama` and the project
// file `finalProject` it was made from, the pictures folder of $HOME and $XDG_CONFIG_HOME. The
// saved file joins the history of panoramas and its thumbnail goes into the desktop's cache. A job
// that makes several panoramas saves each in shooting order.
std::string SaveJobPanorama(const std::vector<std::string>& photos, const std::string& panorama,
                            const std::string& finalProject, std::string& log);

// Makes the program folder's panorama.jpg (the picture a viewer of the older result file shows)
// a new entry holding the saved panorama `saved`: a link or a read-only file standing there is
// replaced, never written through. A failure only goes to `log`: the saved panorama stands.
void ShowInViewer(platform::FileStore& files, const std::string& programFolder, const std::string& saved,
                  std::string& log);

}  // namespace quiltwise
