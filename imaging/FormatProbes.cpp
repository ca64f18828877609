/*
 * Fits the JPEG, PNG and TIFF decoders to the common Probe signature, so that a caller can try
 * them in turn through one function pointer type.
 */
#include "imaging/FormatProbes.h"

#include "codecs/Jpeg.h"
#include "codecs/Png.h"
#include "codecs/Tiff.h"

namespace imaging::detail {

using codecs::DecodeStatus;

bool ProbeJpeg(codecs::ByteSource& file, const codecs::Budget& budget, std::uint32_t& width)
{
    codecs::JpegDecoder decoder(
        file, budget, { .warnings = codecs::WarningPolicy::kIgnore, .skimEntropyData = true });
    // The || stops at a failed header, so Check runs only after ReadHeader has succeeded; any
    // status but kDecoded counts as a refusal.
    if (decoder.ReadHeader() != DecodeStatus::kDecoded || decoder.Check() != DecodeStatus::kDecoded)
        return false;
    width = decoder.Width();
    return true;
}

bool ProbePng(codecs::ByteSource& file, const codecs::Budget& budget, std::uint32_t& width)
{
    codecs::PngDecoder decoder(file, budget);
    if (decoder.ReadHeader() != DecodeStatus::kDecoded || decoder.Check() != DecodeStatus::kDecoded)
        return false;
    width = decoder.Width();
    return true;
}

bool ProbeTiff(codecs::ByteSource& file, const codecs::Budget& budget, std::uint32_t& width)
{
    codecs::TiffDecoder decoder(file, budget);
    if (decoder.ReadHeader() != DecodeStatus::kDecoded || decoder.Check() != DecodeStatus::kDecoded)
        return false;
    // Reached only when both steps succeeded: after a refusal the caller's width keeps the value
    // it had.
    width = decoder.Width();
    return true;
}

}  // namespace imaging::detail
