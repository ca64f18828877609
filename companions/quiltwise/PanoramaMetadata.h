#pragma once

#include "companions/quiltwise/ToolOutput.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quiltwise {

// Where a cropped panorama sits in its full sphere or cylinder, as photo apps' panorama viewers read
// it (XMP GPano).
struct PanoramaGeometry {
    std::string projectionType;  // "equirectangular" or "cylindrical"
    int fullWidth = 0;
    int fullHeight = 0;
    int croppedLeft = 0;
    int croppedTop = 0;
};

// The geometry of the final project `project` stitched into `width` x `height` pixels; nothing for a
// rectilinear (or any other) projection and for a project whose numbers do not hold together.
std::optional<PanoramaGeometry> GeometryOf(const ProjectFacts& project, int width, int height);

// A photo's date taken, "YYYY:MM:DD HH:MM:SS" as EXIF writes it: DateTimeOriginal of the EXIF
// TIFF bytes `tiff`, else the file's modification time `modifiedSeconds` in local time.
std::string PhotoDate(std::string_view tiff, std::int64_t modifiedSeconds);

// What the saved panorama's metadata is made from.
struct MetadataSources {
    std::string_view earliestPhotoExif;  // TIFF bytes of the EXIF of the earliest photo; may be empty
    std::string earliestDate;  // PhotoDate of the earliest and latest photo; "" when unknown
    std::string latestDate;
    int photoCount = 0;
    int width = 0;  // the panorama's pixels
    int height = 0;
    std::string_view finalProject;  // the text of the .pto the panorama was stitched from
};

// The APP1 segments, markers included, to put after the panorama's JFIF segment: EXIF with the
// earliest photo's camera, lens, exposure and GPS position (tags outside that list, such as maker
// notes and the embedded thumbnail, stay behind, and so does each one whose type, count or value
// is not what its name says, or a text with control or invisible format characters), the earliest
// date as DateTimeOriginal, Orientation 1, the panorama's dimensions and Software; then XMP GPano
// where GeometryOf gives one, with the earliest and latest dates. EXIF that does not decode is
// dropped whole and noted in `log`; the tags of our own are still written.
std::string MetadataSegments(const MetadataSources& sources, std::string& log);

}  // namespace quiltwise
