#include "JobFile.h"

#include "ImageFile.h"
#include "TextEncoding.h"
#include "TextFileWriter.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

bool HasLineBreak(const std::wstring& path)
{
    return path.find_first_of(L"\r\n") != std::wstring::npos;
}

// Closes the temporary file and puts it in place, or removes it when anything failed.
bool Finish(TextFileWriter& writer, bool written, const std::string& temporaryPath, const std::string& path)
{
    const bool stored = writer.CloseWriter() && written;
    if (stored && std::rename(temporaryPath.c_str(), path.c_str()) == 0)
        return true;
    std::remove(temporaryPath.c_str());
    return false;
}

}  // namespace

bool WriteJobFile(const StitchJob& job, const std::wstring& appDir)
{
    const std::string path = ToMultiByte(appDir + L"/stitch.txt");
    // A stitcher of an earlier job may still read stitch.txt; it must never see a half-written one.
    const std::string temporaryPath = path + ".tmp";
    TextFileWriter writer;
    if (!writer.OpenWriter(temporaryPath.c_str(), "w"))
        return false;

    bool written = writer.WriteLine(std::to_string(job.size()));
    // A path with a line break would read as two lines; the stitcher would get a different job.
    if (job.empty() || std::any_of(job.begin(), job.end(), HasLineBreak)) {
        Finish(writer, written, temporaryPath, path);
        return false;
    }
    imaging::ImageFile image;
    if (!image.Load(job.front(), imaging::kFormatJpeg)) {
        Finish(writer, written, temporaryPath, path);
        return false;
    }
    written = writer.WriteLine(std::to_string(image.GetWidth())) && written;
    image.Destroy();
    for (const std::wstring& imagePath : job)
        written = writer.WriteLine(ToMultiByte(imagePath)) && written;
    return Finish(writer, written, temporaryPath, path);
}
