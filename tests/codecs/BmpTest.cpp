// The BMP decoder over every kind of row it reads, and files that end early or cost too much.
#include "codecs/Bmp.h"

#include "tests/support/SamplePictures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

using codecs::DecodeStatus;
using samples::BmpParts;
using samples::Rgb;

// The picture as decoded, a pixel as text for readable failures.
class Canvas : public codecs::RowSink {
public:
    // Rows are placed by the width and channel count stored here, so this call has to come before
    // Row and At. The fill with zeros means that a pixel no row delivered reads as "0 0 0".
    bool Start(std::uint32_t width, std::uint32_t height, codecs::PixelLayout layout) override
    {
        m_width = width;
        m_channels = layout == codecs::PixelLayout::kRgb ? 3 : 4;
        // The product is taken in std::size_t, because width times height alone could wrap around
        // in 32 bits.
        m_pixels.assign(std::size_t(width) * height * m_channels, 0);
        return true;
    }
    void Row(std::uint32_t y, std::uint32_t x, std::uint32_t count, const std::uint8_t* pixels) override
    {
        // The span may start anywhere in its row: y whole rows and x pixels are skipped first,
        // then count pixels are copied over what was there.
        std::copy_n(pixels, std::size_t(count) * m_channels, &m_pixels[(std::size_t(y) * m_width + x) * m_channels]);
    }
    // Gives one number a channel, so the text also tells the layout: blue 16, green 32 and red 48
    // read "48 32 16" as RGB, and "48 32 16 128" once there is an alpha of 128.
    std::string At(std::uint32_t x, std::uint32_t y) const
    {
        std::string text;
        for (std::size_t c = 0; c < m_channels; ++c)
            text += (c ? " " : "") + std::to_string(m_pixels[(std::size_t(y) * m_width + x) * m_channels + c]);
        return text;
    }

private:
    std::uint32_t m_width = 0;
    std::size_t m_channels = 3;
    std::vector<std::uint8_t> m_pixels;
};

// The span looks into the string's own storage, so the string must outlive it. The callers keep
// theirs in a variable or parameter until the decoder is done.
std::span<const std::uint8_t> Bytes(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// The first colour is grey and not black, so that a pixel filled with the palette's first entry
// can be told from the zeros Canvas starts with.
const std::vector<Rgb> kPalette = {{128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// y counts from the top of the picture, whichever way the file stores its rows; colour is written
// as Canvas::At gives it.
struct Pixel {
    std::uint32_t x, y;
    const char* colour;
};

// The expected pixels need not cover the picture: OneBit leaves out the last one of its lower row.
struct KindCase {
    const char* name;
    BmpParts parts;
    std::vector<Pixel> expected;
};

class BmpKinds : public testing::TestWithParam<KindCase> { };

// Check runs on the same decoder before Decode, so this also holds Check to leaving the decoder
// fit to decode. A failed header or decode ends the test, since the canvas would then have nothing
// to compare.
TEST_P(BmpKinds, DecodeToTheirColours)
{
    const std::string bytes = samples::EncodeBmp(GetParam().parts);
    codecs::MemorySource source(Bytes(bytes));
    codecs::BmpDecoder decoder(source, codecs::BudgetFor({}, bytes.size()));
    ASSERT_EQ(decoder.ReadHeader(), DecodeStatus::kDecoded);
    EXPECT_EQ(decoder.Check(), DecodeStatus::kDecoded);
    Canvas canvas;
    ASSERT_EQ(decoder.Decode(canvas), DecodeStatus::kDecoded);
    for (const Pixel& pixel : GetParam().expected)
        EXPECT_EQ(canvas.At(pixel.x, pixel.y), pixel.colour) << pixel.x << ", " << pixel.y;
}

const std::string kBitMasks = "\x00\xF8\x00\x00\xE0\x07\x00\x00\x1F\x00\x00\x00";

// The parts begin with width, height, bits a pixel, compression and header size. Pixel data is
// built with an explicit length because a plain literal would end at its first zero byte. OneBit
// stores A0, 1010 in its high bits, as the bottom row: white, black, white. Sixteen555 stores 00
// 7C, little-endian 7C00, all five red bits set, hence 255. In RunLengthsOfFourBits, 03 12 gives
// indices 1, 2, 1; of the literals 3, 2, 1 only the first still fits in the four columns.
INSTANTIATE_TEST_SUITE_P(
    Codecs, BmpKinds,
    testing::Values(
        // Bottom row first, each padded to four bytes.
        KindCase{"OneBit", {3, 2, 1, 0, 40, {}, {{0, 0, 0}, {255, 255, 255}}, std::string("\xA0\0\0\0\x60\0\0\0", 8)},
                 {{0, 0, "0 0 0"}, {1, 0, "255 255 255"}, {2, 0, "255 255 255"}, {0, 1, "255 255 255"}, {1, 1, "0 0 0"}}},
        KindCase{"FourBits", {3, 1, 4, 0, 40, {}, kPalette, std::string("\x12\x30\0\0", 4)},
                 {{0, 0, "255 0 0"}, {1, 0, "0 255 0"}, {2, 0, "0 0 255"}}},
        KindCase{"EightBitsTopDown", {2, -2, 8, 0, 40, {}, kPalette, std::string("\x01\x02\0\0\x03\x00\0\0", 8)},
                 {{0, 0, "255 0 0"}, {1, 0, "0 255 0"}, {0, 1, "0 0 255"}, {1, 1, "128 128 128"}}},
        KindCase{"IndexBeyondThePalette", {1, 1, 8, 0, 40, {}, {{9, 9, 9}}, std::string("\x05\0\0\0", 4)},
                 {{0, 0, "0 0 0"}}},
        KindCase{"OS2Header", {2, 1, 8, 0, 12, {}, kPalette, std::string("\x03\x01\0\0", 4)},
                 {{0, 0, "0 0 255"}, {1, 0, "255 0 0"}}},
        KindCase{"Sixteen555", {1, 1, 16, 0, 40, {}, {}, std::string("\x00\x7C\0\0", 4)}, {{0, 0, "255 0 0"}}},
        KindCase{"Sixteen565", {1, 1, 16, 3, 40, {0xF800, 0x07E0, 0x001F}, {}, std::string("\xE0\x07\0\0", 4)},
                 {{0, 0, "0 255 0"}}},
        KindCase{"TwentyFour", {1, 1, 24, 0, 40, {}, {}, std::string("\x10\x20\x30\0", 4)}, {{0, 0, "48 32 16"}}},
        // Without masks the fourth byte is no alpha.
        KindCase{"ThirtyTwo", {1, 1, 32, 0, 40, {}, {}, std::string("\x10\x20\x30\x00", 4)}, {{0, 0, "48 32 16"}}},
        KindCase{"ThirtyTwoWithAlphaInTheHeader",
                 {1, 1, 32, 3, 108, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, std::string("\x10\x20\x30\x80", 4)},
                 {{0, 0, "48 32 16 128"}}},
        KindCase{"AlphaBitFields",
                 {1, 1, 32, 6, 40, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {}, std::string("\x10\x20\x30\x80", 4)},
                 {{0, 0, "48 32 16 128"}}},
        // A run of two, three literal pixels (one past the edge) padded to even, the end of the
        // line; a move right and down, a run of one, the end of the picture: what was passed is
        // the palette's first colour.
        KindCase{"RunLengthsOfEightBits",
                 {4, 3, 8, 1, 40, {}, kPalette,
                  std::string("\x02\x01" "\x00\x03\x02\x03\x01\x00" "\x00\x00" "\x00\x02\x01\x01" "\x01\x03" "\x00\x01", 18)},
                 {{0, 2, "255 0 0"}, {1, 2, "255 0 0"}, {2, 2, "0 255 0"}, {3, 2, "0 0 255"}, {0, 1, "128 128 128"},
                  {0, 0, "128 128 128"}, {1, 0, "0 0 255"}, {2, 0, "128 128 128"}}},
        // A run of alternating values, then literal pixels two to a byte.
        KindCase{"RunLengthsOfFourBits",
                 {4, 1, 4, 2, 40, {}, kPalette, std::string("\x03\x12" "\x00\x03\x32\x10" "\x00\x00" "\x00\x01", 10)},
                 {{0, 0, "255 0 0"}, {1, 0, "0 255 0"}, {2, 0, "255 0 0"}, {3, 0, "0 0 255"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A header that fails is reported with its own status, and Check is then never called.
DecodeStatus Checked(const std::string& bytes, const codecs::Budget& budget)
{
    codecs::MemorySource source(Bytes(bytes));
    codecs::BmpDecoder decoder(source, budget);
    const DecodeStatus header = decoder.ReadHeader();
    return header != DecodeStatus::kDecoded ? header : decoder.Check();
}

// Check is left out on purpose of the sequence, so a refusal seen here comes from the header or
// from Decode itself. A null stop means that the decode is given no flag.
DecodeStatus Decoded(const std::string& bytes, const codecs::Budget& budget, const std::atomic<bool>* stop = nullptr)
{
    codecs::MemorySource source(Bytes(bytes));
    codecs::BmpDecoder decoder(source, budget, stop);
    if (const DecodeStatus header = decoder.ReadHeader(); header != DecodeStatus::kDecoded)
        return header;
    Canvas canvas;
    return decoder.Decode(canvas);
}

TEST(BmpFiles, ThatEndEarlyAreRefusedByTheCheckAndTheDecode)
{
    const std::string rows = samples::EncodeBmp(samples::Sized(8, 4));
    const std::string runs = samples::EncodeRle8Bmp(8, 4);
    for (const std::string& cut : {rows.substr(0, rows.size() - 1), runs.substr(0, runs.size() - 6)}) {
        // The budget is computed from the shortened size, as it would be for such a file on disk.
        const codecs::Budget budget = codecs::BudgetFor({}, cut.size());
        EXPECT_EQ(Checked(cut, budget), DecodeStatus::kUnreadable);
        EXPECT_EQ(Decoded(cut, budget), DecodeStatus::kUnreadable);
    }
}

// Each limit is set one below what the picture needs, and the budget is built anew in between, so
// that only one limit is tight at a time.
TEST(BmpFiles, StayWithinTheBudget)
{
    const std::string bytes = samples::EncodeBmp(samples::Sized(1000, 2));
    codecs::Budget budget = codecs::BudgetFor({}, bytes.size());
    // 1000 x 2 is 2000 pixels, one more than allowed.
    budget.maxPixels = 1999;
    EXPECT_EQ(Checked(bytes, budget), DecodeStatus::kUnreadable);
    // The check holds no row; the decode would hold two of 3000 bytes.
    budget = codecs::BudgetFor({}, bytes.size());
    budget.memory = 5999;
    EXPECT_EQ(Checked(bytes, budget), DecodeStatus::kDecoded);
    EXPECT_EQ(Decoded(bytes, budget), DecodeStatus::kUnreadable);
    budget = codecs::BudgetFor({}, bytes.size());
    // The two rows come to 2 x 3000 = 6000 bytes, one more than the work allowed here; the memory
    // limit is back at its default.
    budget.work = 5999;
    EXPECT_EQ(Decoded(bytes, budget), DecodeStatus::kUnreadable);
}

TEST(BmpFiles, ARaisedStopEndsTheDecode)
{
    // The flag is up before the decoder exists, so the result does not hang on timing. Plain rows
    // and run lengths are both tried.
    const std::atomic<bool> stop = true;
    for (const std::string& bytes : {samples::EncodeBmp(samples::Sized(8, 4)), samples::EncodeRle8Bmp(8, 4)})
        EXPECT_EQ(Decoded(bytes, codecs::BudgetFor({}, bytes.size()), &stop), DecodeStatus::kStopped);
}

}  // namespace
