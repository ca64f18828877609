#include "app/JobFile.h"

#include "imaging/ImageFile.h"
#include "handheld/TextEncoding.h"
#include "app/TextFileWriter.h"
#include "protocol/JobReader.h"

#include <algorithm>
#include <string>

namespace {

bool HasLineBreak(const std::wstring& path)
{
    return path.find_first_of(L"\r\n") != std::wstring::npos;
}

}  // namespace

bool WriteJobFile(const StitchJob& job, const std::wstring& appDir, platform::FileStore& store)
{
    TextFileWriter writer(store);
    const std::string_view name = protocol::kJobFileName;
    writer.OpenWriter((ToMultiByte(appDir) + "/" + std::string(name)).c_str(), "w");
    writer.WriteLine(std::to_string(job.size()));
    // A path with a line break would read as two lines; the stitcher would get a different job.
    if (job.empty() || std::any_of(job.begin(), job.end(), HasLineBreak)) {
        writer.CloseWriter();
        return false;
    }
    imaging::ImageFile image;
    if (!image.Load(job.front(), imaging::kFormatJpeg)) {
        writer.CloseWriter();
        return false;
    }
    writer.WriteLine(std::to_string(image.GetWidth()));
    image.Destroy();
    for (const std::wstring& imagePath : job)
        writer.WriteLine(ToMultiByte(imagePath));
    return writer.CloseWriter();
}
