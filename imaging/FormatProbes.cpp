/*
 * Finds the stored width of a picture by running whole decoders over it until one accepts the
 * file. DecodedWidth opens the path once, derives one budget from the limits and the file size,
 * and hands both to the probes in turn. Each probe wraps one codec: the header must be read before
 * the check of the picture data, and the width is written only when both succeed. A refusal and a
 * stop look alike to the caller, since both end in an empty result.
 */
#include "imaging/FormatProbes.h"

#include "codecs/Bmp.h"
#include "codecs/Jpeg.h"
#include "codecs/Png.h"
#include "codecs/Tiff.h"
#include "platform/FileStore.h"

namespace imaging {

namespace detail {

using codecs::DecodeStatus;

bool ProbeBmp(codecs::ByteSource& file, const codecs::Budget& budget, const DecodeCheckOptions& options,
              std::uint32_t& width)
{
    codecs::BmpDecoder decoder(file, budget, options.stop);
    if (decoder.ReadHeader() != DecodeStatus::kDecoded || decoder.Check() != DecodeStatus::kDecoded)
        return false;
    width = decoder.Width();
    return true;
}

bool ProbeJpeg(codecs::ByteSource& file, const codecs::Budget& budget, const DecodeCheckOptions& options,
               std::uint32_t& width)
{
    // Skimming is tied to kIgnore: under a stricter policy a warning can decide the answer, so the
    // entropy-coded data has to be decoded.
    codecs::JpegDecoder decoder(file, budget,
        { .warnings = options.jpegWarnings,
          .skimEntropyData = options.jpegWarnings == codecs::WarningPolicy::kIgnore,
          .stop = options.stop });
    if (decoder.ReadHeader() != DecodeStatus::kDecoded || decoder.Check() != DecodeStatus::kDecoded)
        return false;
    width = decoder.Width();
    return true;
}

bool ProbePng(codecs::ByteSource& file, const codecs::Budget& budget, const DecodeCheckOptions& options,
              std::uint32_t& width)
{
    codecs::PngOptions pngOptions;
    pngOptions.stop = options.stop;
    codecs::PngDecoder decoder(file, budget, pngOptions);
    if (decoder.ReadHeader() != DecodeStatus::kDecoded || decoder.Check() != DecodeStatus::kDecoded)
        return false;
    width = decoder.Width();
    return true;
}

bool ProbeTiff(codecs::ByteSource& file, const codecs::Budget& budget, const DecodeCheckOptions& options,
               std::uint32_t& width)
{
    codecs::TiffDecoder decoder(file, budget, options.stop);
    if (decoder.ReadHeader() != DecodeStatus::kDecoded || decoder.Check() != DecodeStatus::kDecoded)
        return false;
    width = decoder.Width();
    return true;
}

}  // namespace detail

namespace {

// The detection order. ICO, GIF, TGA, PCX and WBMP would sit between these; they have no decoder
// here, so they never claim a file.
constexpr detail::Probe kDetectionOrder[] = {
    detail::ProbeBmp,
    detail::ProbeJpeg,
    detail::ProbePng,
    detail::ProbeTiff,
};

}  // namespace

std::optional<std::uint32_t> DecodedWidth(const std::string& path, const codecs::ImageLimits& limits,
                                          const DecodeCheckOptions& options)
{
    std::uint64_t size = 0;
    // Only regular files: a FIFO would block the reads, and a device such as /dev/zero never ends.
    const platform::FileDescriptor fd = platform::OpenRegularFile(path, size);
    if (!fd.IsOpen())
        return std::nullopt;
    const codecs::Budget budget = codecs::BudgetFor(limits, size);
    // Relaxed order is enough, as the flag is only polled and guards no other data here.
    const auto stopped = [&] { return options.stop && options.stop->load(std::memory_order_relaxed); };

    std::uint32_t width = 0;
    // With jpegFirst the order becomes JPEG, BMP, PNG, TIFF.
    if (options.jpegFirst) {
        codecs::DescriptorSource file(fd.Get(), size);
        if (detail::ProbeJpeg(file, budget, options, width))
            return width;
    }
    for (const detail::Probe probe : kDetectionOrder) {
        // A probe cut short by the flag returns false like any refusal; without this test the loop
        // would go on to the next format.
        if (stopped())
            return std::nullopt;
        // The JPEG probe gives the same answer on the same bytes; once is enough.
        if (options.jpegFirst && probe == detail::ProbeJpeg)
            continue;
        // A new source for each probe, because a failed one may have left its own anywhere in the
        // file.
        codecs::DescriptorSource file(fd.Get(), size);
        if (probe(file, budget, options, width))
            return width;
    }
    return std::nullopt;
}

}  // namespace imaging
