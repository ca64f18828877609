#pragma once

#include "codecs/ByteSource.h"
#include "codecs/Limits.h"
#include "codecs/RowSink.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace codecs {

struct PngOptions {
    // Text chunks (tEXt, zTXt, iTXt) whose key is one of these are kept for Text(), each inflated
    // to at most maxTextBytes; every other ancillary chunk but tRNS is skipped unread.
    std::vector<std::string> textKeys;
    std::size_t maxTextBytes = 16 * 1024;
    // Polled between rows; raised, the decode ends as kStopped.
    const std::atomic<bool>* stop = nullptr;
};

// One PNG through libpng, bounded by a budget: libpng's memory is counted, the picture's rows and
// the work of inflating them are checked against the budget before the first row.
class PngDecoder {
public:
    PngDecoder(ByteSource& source, const Budget& budget, const PngOptions& options = {});
    ~PngDecoder();
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // Reads the chunks up to the image data.
    DecodeStatus ReadHeader();
    std::uint32_t Width() const;
    std::uint32_t Height() const;

    // Inflates every row of every pass in its stored form, keeping none, then the chunks to the end.
    DecodeStatus Check();
    // Decodes the picture into `rows` as RGBA, 8 bits a sample (an interlaced picture is held
    // whole, within budget.maxHeldPixels). With text keys asked for, the chunks after the picture
    // are read too.
    DecodeStatus Decode(RowSink& rows);

    // The text of `key` as its chunk holds it (Latin-1 or UTF-8); empty when none was found.
    std::string Text(const std::string& key) const;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}  // namespace codecs
