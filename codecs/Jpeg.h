#pragma once

#include "codecs/ByteSource.h"
#include "codecs/Limits.h"
#include "codecs/RowSink.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace codecs {

// What a decoder makes of libjpeg's warnings: libjpeg fills in what is missing or garbled (grey
// blocks) and goes on.
enum class WarningPolicy {
    kIgnore,  // the picture is accepted as libjpeg draws it
    kRefuseDamage,  // truncated or garbled data refuses it; harmless oddities (bytes between markers) pass
    kRefuseAny,  // any warning refuses it
};

struct JpegOptions {
    WarningPolicy warnings = WarningPolicy::kRefuseDamage;
    // Keeps the EXIF block for Exif().
    bool keepExif = false;
    // For a yes-or-no answer at the cost of reading the file once: the entropy-coded data that can
    // only ever draw warnings is not decoded at all (see Jpeg.cpp). Only with kIgnore.
    bool skimEntropyData = false;
    // For a picture seen at 100 %: libjpeg's accurate DCT and smooth chroma upsampling, not the
    // fast paths that are good enough for a reduced or a checked picture.
    bool fullQuality = false;
    // Polled between scans and rows; raised, the decode ends as kStopped.
    const std::atomic<bool>* stop = nullptr;
};

// One JPEG through libjpeg, bounded by a budget: the scans, the memory and the work of a decode
// are counted as they happen, and a picture whose headers declare more is refused before a buffer
// of its size exists.
class JpegDecoder {
public:
    JpegDecoder(ByteSource& source, const Budget& budget, const JpegOptions& options);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Reads the markers up to the first scan and checks the picture's cost against the budget.
    DecodeStatus ReadHeader();
    // After ReadHeader: the stored size, and the first EXIF block (APP1, "Exif\0\0" included).
    std::uint32_t Width() const;
    std::uint32_t Height() const;
    std::span<const std::uint8_t> Exif() const;
    // Whether the picture is stored as inks (CMYK or YCCK), which Decode turns into RGB.
    bool HasInks() const;
    // The size of the picture decoded at 1/`denominator` (1, 2, 4 or 8), as DCT scaling gives it.
    std::pair<std::uint32_t, std::uint32_t> ScaledSize(unsigned denominator) const;

    // Decodes every scan to the end, at 1/`denominator`, into `rows` (CMYK is turned into RGB).
    DecodeStatus Decode(unsigned denominator, RowSink& rows);
    // Decodes every scan to the end without keeping a row, as cheaply as the data allows.
    DecodeStatus Check();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}  // namespace codecs
