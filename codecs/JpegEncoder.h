#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace codecs {

// Encodes an RGB picture as a baseline JPEG into memory, a band of rows at a time, so the picture
// never has to exist whole. libjpeg's default chroma (4:2:0), at `quality` (1 to 100).
class JpegEncoder {
public:
    JpegEncoder(std::uint32_t width, std::uint32_t height, int quality);
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Appends the next `count` rows of width RGB pixels, `stride` bytes apart. False once libjpeg
    // failed, or for rows beyond the height.
    bool WriteRows(const std::uint8_t* rows, std::size_t stride, std::uint32_t count);
    // After the last row: the whole file. Empty when anything failed or rows are missing.
    std::string Finish();

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}  // namespace codecs
