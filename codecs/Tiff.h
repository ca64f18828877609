#pragma once

#include "codecs/ByteSource.h"
#include "codecs/Limits.h"
#include "codecs/RowSink.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace codecs {

// One TIFF through libtiff, a strip or a tile at a time, bounded by a budget: the chunks' sizes
// and the bytes they are read from are checked before the first is decoded. libtiff's messages
// are dropped.
class TiffDecoder {
public:
    // `stop`, when given, is polled between chunks; raised, the decode ends as kStopped.
    TiffDecoder(ByteSource& source, const Budget& budget, const std::atomic<bool>* stop = nullptr);
    ~TiffDecoder();
    TiffDecoder(const TiffDecoder&) = delete;
    TiffDecoder& operator=(const TiffDecoder&) = delete;

    // Reads the first directory and checks the picture's cost.
    DecodeStatus ReadHeader();
    std::uint32_t Width() const;
    std::uint32_t Height() const;
    // The Orientation tag (1 to 8 as EXIF numbers them; 1 when absent or out of range).
    int Orientation() const;

    // Decodes every strip or tile in its stored form, keeping none.
    DecodeStatus Check();
    // Decodes the picture into `rows` as premultiplied RGBA, through libtiff's RGBA interface
    // (any photometric libtiff knows); the buffer of one strip or tile within half the memory budget.
    DecodeStatus Decode(RowSink& rows);

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}  // namespace codecs
