/*
 * Judges a photo by its content, never by its file name. The file is opened once, and one budget
 * drawn from its size and the photo limits bounds every attempt. The first two bytes commit a file
 * to the JPEG decoder; anything else is tried as BMP, then PNG, then TIFF, and the first success
 * ends the search.
 */
#include "companions/quiltwise/PhotoCheck.h"

#include "codecs/Jpeg.h"
#include "codecs/Png.h"
#include "codecs/Tiff.h"
#include "imaging/FormatProbes.h"
#include "platform/FileStore.h"

namespace quiltwise {

namespace {

using codecs::DecodeStatus;

bool JpegDecodes(codecs::ByteSource& file, const codecs::Budget& budget, const std::atomic<bool>* stop)
{
    codecs::JpegDecoder decoder(file, budget, { .warnings = codecs::WarningPolicy::kRefuseAny, .stop = stop });
    // The header has to be read before the data check, and && skips the check when the header
    // already failed.
    return decoder.ReadHeader() == DecodeStatus::kDecoded && decoder.Check() == DecodeStatus::kDecoded;
}

bool PngDecodes(codecs::ByteSource& file, const codecs::Budget& budget, const std::atomic<bool>* stop)
{
    codecs::PngOptions options;
    options.stop = stop;
    codecs::PngDecoder decoder(file, budget, options);
    return decoder.ReadHeader() == DecodeStatus::kDecoded && decoder.Check() == DecodeStatus::kDecoded;
}

bool TiffDecodes(codecs::ByteSource& file, const codecs::Budget& budget, const std::atomic<bool>* stop)
{
    codecs::TiffDecoder decoder(file, budget, stop);
    return decoder.ReadHeader() == DecodeStatus::kDecoded && decoder.Check() == DecodeStatus::kDecoded;
}

}  // namespace

bool PhotoDecodes(const std::string& path, const std::atomic<bool>* stop)
{
    std::uint64_t size = 0;
    const platform::FileDescriptor fd = platform::OpenRegularFile(path, size);
    if (!fd.IsOpen())
        return false;
    codecs::ImageLimits limits;
    limits.maxPixels = kMaxPhotoPixels;
    // 512 MiB, that is 536,870,912 bytes.
    limits.maxMemory = std::uint64_t { 512 } << 20;
    const codecs::Budget budget = codecs::BudgetFor(limits, size);

    unsigned char magic[2] = {};
    // FF D8 opens every JPEG. A file that has it gets the JPEG decoder's answer as final, while
    // one shorter than two bytes falls through to the other formats.
    if (codecs::DescriptorSource file(fd.Get(), size); file.Read(magic, 2) == 2 && magic[0] == 0xFF && magic[1] == 0xD8) {
        // The test above consumed two bytes, and the decoder needs to see them again.
        file.Seek(0);
        return JpegDecodes(file, budget, stop);
    }
    // The other formats the tools read, in the imaging kit's order of detection.
    std::uint32_t width = 0;
    if (codecs::DescriptorSource file(fd.Get(), size); imaging::detail::ProbeBmp(file, budget, width))
        return true;
    if (codecs::DescriptorSource file(fd.Get(), size); PngDecodes(file, budget, stop))
        return true;
    codecs::DescriptorSource file(fd.Get(), size);
    // Last in the chain, so a file of no known format ends here with false.
    return TiffDecodes(file, budget, stop);
}

}  // namespace quiltwise
