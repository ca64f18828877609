// The codec layer's own behaviour: its byte sources, the warning policies and the stop flag of
// the JPEG decoder, the hand-read JPEG header, and the PNG decoder's bounded texts.
#include "codecs/ByteSource.h"
#include "codecs/Jpeg.h"
#include "codecs/JpegHeader.h"
#include "codecs/Png.h"

#include "tests/support/SamplePictures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>

#include <array>
#include <random>

namespace {

using codecs::DecodeStatus;

// The result points into the string and copies nothing, so the string has to stay alive and
// unchanged while a source reads from it.
std::span<const std::uint8_t> Bytes(const std::string& bytes)
{
    return { reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() };
}

// A descriptor source gives the same bytes as memory, through its buffer and around it.
TEST(ByteSources, AFileReadsAsItsBytesInMemory)
{
    testing_support::TempDir folder;
    std::string bytes(300'000, '\0');
    // The fixed seed gives the same bytes on every run, and random content makes a read from the
    // wrong offset show up as a difference.
    std::mt19937 random(7);
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    testing_support::WriteFile(folder / "bytes", bytes);
    const int fd = open((folder / "bytes").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    codecs::DescriptorSource file(fd, bytes.size());
    codecs::MemorySource memory(Bytes(bytes));
    ASSERT_EQ(file.Size(), memory.Size());
    // Small reads, a read larger than the buffer, seeks back, ahead and to the end.
    const std::pair<std::uint64_t, std::size_t> steps[]
        = { { 0, 8 }, { 8, 4 }, { 100, 70'000 }, { 5, 3 }, { 250'000, 100'000 }, { 299'999, 1 }, { 300'000, 5 } };
    // Both sources go through the same steps. The read of 100,000 bytes at 250,000 has only 50,000
    // left, and the one at 300,000 starts at the very end, so the counts returned must agree for
    // short and empty reads too.
    for (const auto& [offset, size] : steps) {
        ASSERT_TRUE(file.Seek(offset));
        ASSERT_TRUE(memory.Seek(offset));
        // Both strings start as zeros and are compared whole, so after a short read the untouched
        // tail has to match as well.
        std::string fromFile(size, '\0'), fromMemory(size, '\0');
        EXPECT_EQ(file.Read(fromFile.data(), size), memory.Read(fromMemory.data(), size)) << offset;
        EXPECT_EQ(fromFile, fromMemory) << offset;
        EXPECT_EQ(file.Position(), memory.Position());
    }
    // Offset 300,000, the end itself, was accepted above; one byte further is refused by both
    // sources.
    EXPECT_FALSE(file.Seek(300'001));
    EXPECT_FALSE(memory.Seek(300'001));
    // The test opened the descriptor and closes it after the last use of the source.
    close(fd);
}

// Takes a picture of any size or layout without storing it, for tests that look only at a decode's
// status or at the size announced to Start.
class DiscardRows : public codecs::RowSink {
public:
    bool Start(std::uint32_t width, std::uint32_t height, codecs::PixelLayout) override
    {
        m_width = width;
        m_height = height;
        return true;
    }
    void Row(std::uint32_t, std::uint32_t, std::uint32_t, const std::uint8_t* pixels) override { m_first = pixels[0]; }

    std::uint32_t m_width = 0, m_height = 0;
    std::uint8_t m_first = 0;
};

// Returns the header's status if that fails, else the decode's. The denominator divides the output
// size, so 2 asks for half the width and height.
DecodeStatus DecodeJpeg(const std::string& bytes, const codecs::JpegOptions& options, unsigned denominator = 1)
{
    codecs::MemorySource source(Bytes(bytes));
    codecs::JpegDecoder decoder(source, codecs::BudgetFor({}, bytes.size()), options);
    if (const DecodeStatus status = decoder.ReadHeader(); status != DecodeStatus::kDecoded)
        return status;
    DiscardRows rows;
    return decoder.Decode(denominator, rows);
}

struct PolicyCase {
    const char* name;
    codecs::WarningPolicy policy;
    DecodeStatus truncated;
    DecodeStatus strayBytes;  // bytes between two markers: a warning, but no damage
};

class WarningPolicies : public testing::TestWithParam<PolicyCase> { };

// All three files come from one photo, so the policy and the change made to the bytes are what
// sets the results apart.
TEST_P(WarningPolicies, JudgeDamageAndOddities)
{
    const std::string jpeg = samples::EncodeJpeg(samples::Photo(256, 192));
    // The cut leaves the header whole and takes the end of the picture data: under kIgnore such a
    // file still has to decode.
    EXPECT_EQ(DecodeJpeg(jpeg.substr(0, jpeg.size() * 2 / 3), { .warnings = GetParam().policy }),
              GetParam().truncated);
    std::string stray = jpeg;
    // The first two bytes are the SOI marker, and a marker must come next. The reader has to skip
    // "xy" to find it, which loses nothing of the picture.
    stray.insert(2, "xy");  // after SOI
    EXPECT_EQ(DecodeJpeg(stray, { .warnings = GetParam().policy }), GetParam().strayBytes);
    // The untouched file passes under every policy, which shows that the strict ones refuse
    // because of the warnings above.
    EXPECT_EQ(DecodeJpeg(jpeg, { .warnings = GetParam().policy }), DecodeStatus::kDecoded);
}

// RefuseDamage is the row that tells the two kinds of warning apart: it turns down the cut file
// but lets the stray bytes pass.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, WarningPolicies,
    testing::Values(PolicyCase { "Ignore", codecs::WarningPolicy::kIgnore, DecodeStatus::kDecoded, DecodeStatus::kDecoded },
                    PolicyCase { "RefuseDamage", codecs::WarningPolicy::kRefuseDamage, DecodeStatus::kDamaged,
                                 DecodeStatus::kDecoded },
                    PolicyCase { "RefuseAny", codecs::WarningPolicy::kRefuseAny, DecodeStatus::kDamaged,
                                 DecodeStatus::kDamaged }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Jpeg, CmykComesOutAsRgbAndAStopEndsTheDecode)
{
    const std::string cmyk = samples::EncodeJpeg(samples::Photo(), {.colour = samples::JpegOptions::Colour::Cmyk});
    EXPECT_EQ(DecodeJpeg(cmyk, {}, 2), DecodeStatus::kDecoded);
    // The flag is raised beforehand, so both decodes below must notice it without any help from
    // timing. The progressive file is tried as well because its picture is spread over several
    // scans.
    std::atomic<bool> stop = true;
    EXPECT_EQ(DecodeJpeg(cmyk, { .stop = &stop }), DecodeStatus::kStopped);
    EXPECT_EQ(DecodeJpeg(samples::EncodeJpeg(samples::Photo(), {.progressive = true}), { .stop = &stop }), DecodeStatus::kStopped);
}

// Keeps the picture whole, and how its rows came.
class KeepRows : public codecs::RowSink {
public:
    bool Start(std::uint32_t width, std::uint32_t height, codecs::PixelLayout layout) override
    {
        m_width = width;
        m_height = height;
        m_rgb = layout == codecs::PixelLayout::kRgb;
        // Three bytes a pixel are reserved whatever the layout, and Row copies by the same
        // measure. The sink therefore suits RGB output only, and m_rgb records whether that is
        // what came.
        m_pixels.assign(std::size_t { width } * height * 3, 0);
        return true;
    }
    void Row(std::uint32_t y, std::uint32_t x, std::uint32_t count, const std::uint8_t* pixels) override
    {
        // The row number is compared with the count of rows so far, before it is raised. A
        // skipped, repeated or partial row makes the flag false, and it stays false: if row 2
        // follows row 0, the count is 1 and the test fails.
        m_inOrder = m_inOrder && y == m_rows && x == 0 && count == m_width;
        ++m_rows;
        std::copy(pixels, pixels + std::size_t { count } * 3, m_pixels.begin() + std::size_t { y } * m_width * 3);
    }
    // The mean of each colour over the picture.
    std::array<double, 3> Mean() const
    {
        // The pixels are packed without padding, so the index modulo 3 is the colour. The picture
        // must not be empty, or the division by the pixel count gives no number.
        std::array<double, 3> sums {};
        for (std::size_t i = 0; i < m_pixels.size(); ++i)
            sums[i % 3] += m_pixels[i];
        for (double& sum : sums)
            sum /= static_cast<double>(m_pixels.size() / 3);
        return sums;
    }

    std::uint32_t m_width = 0, m_height = 0, m_rows = 0;
    bool m_rgb = false;
    bool m_inOrder = true;
    std::vector<std::uint8_t> m_pixels;
};

// The size asked for and the status it must give; the stored picture is always 1000 x 300.
struct ScaledCase {
    const char* name;
    std::uint32_t width, height;
    DecodeStatus status;
};

class ScaledDecode : public testing::TestWithParam<ScaledCase> { };

// Any size up to the stored one, each row once and in order, the colours those of the picture.
TEST_P(ScaledDecode, GivesExactlyTheSizeAskedFor)
{
    const std::string jpeg = samples::EncodeJpeg(samples::Photo(1000, 300));
    // Each call has its own source and decoder, so one decode cannot affect the next. The header
    // is checked with EXPECT because ASSERT returns no value and cannot be used in a function that
    // returns a status.
    const auto decode = [&jpeg](std::uint32_t width, std::uint32_t height, KeepRows& rows) {
        codecs::MemorySource source(Bytes(jpeg));
        codecs::JpegDecoder decoder(source, codecs::BudgetFor({}, jpeg.size()), {});
        EXPECT_EQ(decoder.ReadHeader(), DecodeStatus::kDecoded);
        return decoder.DecodeScaled(width, height, rows);
    };
    // The picture at its stored size is the reference for the colours, and shows that the upper
    // limit itself is accepted.
    KeepRows full;
    ASSERT_EQ(decode(1000, 300, full), DecodeStatus::kDecoded);
    KeepRows scaled;
    ASSERT_EQ(decode(GetParam().width, GetParam().height, scaled), GetParam().status);
    // For a refused size the status is all there is to check.
    if (GetParam().status != DecodeStatus::kDecoded)
        return;
    EXPECT_EQ(scaled.m_width, GetParam().width);
    EXPECT_EQ(scaled.m_height, GetParam().height);
    EXPECT_TRUE(scaled.m_rgb);
    EXPECT_EQ(scaled.m_rows, GetParam().height);
    EXPECT_TRUE(scaled.m_inOrder);
    // Means do not depend on the size, so they can be compared between pictures of different
    // shapes. Resampling may move each by up to 3 levels of 255.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(scaled.Mean()[c], full.Mean()[c], 3) << c;
}

// 125 x 38 is an eighth, with 37.5 rounded up. 480 x 144 lies just below the half, 500 x 150, so a
// plain reduction by two does not give it. 333 x 17 shrinks the sides by different factors. 1001
// is one column more than is stored, and a width of 0 is refused too.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, ScaledDecode,
    testing::Values(ScaledCase { "Eighth", 125, 38, DecodeStatus::kDecoded },
                    ScaledCase { "BetweenReductions", 480, 144, DecodeStatus::kDecoded },
                    ScaledCase { "OtherShape", 333, 17, DecodeStatus::kDecoded },
                    ScaledCase { "OnePixel", 1, 1, DecodeStatus::kDecoded },
                    ScaledCase { "NearlyWhole", 999, 299, DecodeStatus::kDecoded },
                    ScaledCase { "Wider", 1001, 300, DecodeStatus::kUnreadable },
                    ScaledCase { "Empty", 0, 10, DecodeStatus::kUnreadable }),
    [](const auto& info) { return std::string(info.param.name); });

// A PNG chunk: length, type, data, CRC.
std::string Chunk(const std::string& type, const std::string& data)
{
    std::string chunk;
    // Writes the highest byte first, as PNG stores its numbers: 300 becomes 00 00 01 2C.
    const auto put = [&chunk](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.push_back(static_cast<char>(value >> shift));
    };
    // The length counts the data alone, while the CRC further down covers the type and the data.
    put(static_cast<std::uint32_t>(data.size()));
    chunk += type + data;
    const std::string body = type + data;
    put(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return chunk;
}

std::string Deflated(const std::string& text)
{
    // compressBound gives the most that compressing may need. compress2 takes that as the room
    // available and replaces it with the size really written, to which the string is then cut.
    std::string out(compressBound(text.size()), '\0');
    uLongf size = out.size();
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(), 9);
    out.resize(size);
    return out;
}

TEST(Png, OnlyTheWantedTextsAreReadAndThoseBounded)
{
    using namespace std::string_literals;
    std::string png = samples::EncodePng(samples::Photo(8, 8));
    // The s suffix keeps the zero bytes inside the literals. After the keyword and its zero, zTXt
    // has a method byte and then the packed text. iTXt has two bytes for compression, here off,
    // then the language and an empty translated keyword, each ended by a zero. Bomb is small in
    // the file and large only once unpacked.
    const std::string chunks = Chunk("tEXt", "Plain\0one"s) + Chunk("zTXt", "Packed\0\0"s + Deflated("two"))
        + Chunk("iTXt", "International\0\0\0en\0\0three"s)
        + Chunk("zTXt", "Bomb\0\0"s + Deflated(std::string(100'000, 'x')))
        + Chunk("tEXt", "Unwanted\0four"s);
    // 33 is the 8 bytes of the signature plus the IHDR chunk: 4 for the length, 4 for the type, 13
    // of data and 4 for the CRC.
    png.insert(33, chunks);  // after the signature and IHDR
    codecs::MemorySource source(Bytes(png));
    codecs::PngOptions options;
    // Unwanted is missing from the keys although its chunk is in the file.
    options.textKeys = { "Plain", "Packed", "International", "Bomb" };
    codecs::PngDecoder decoder(source, codecs::BudgetFor({}, png.size()), options);
    ASSERT_EQ(decoder.ReadHeader(), DecodeStatus::kDecoded);
    DiscardRows rows;
    // A text that is too long is dropped by itself; the picture must still decode.
    ASSERT_EQ(decoder.Decode(rows), DecodeStatus::kDecoded);
    EXPECT_EQ(rows.m_width, 8u);
    EXPECT_EQ(decoder.Text("Plain"), "one");
    EXPECT_EQ(decoder.Text("Packed"), "two");
    EXPECT_EQ(decoder.Text("International"), "three");
    EXPECT_EQ(decoder.Text("Bomb"), "");  // beyond 16 KiB
    // A text that was not asked for reads the same as one beyond the limit: empty.
    EXPECT_EQ(decoder.Text("Unwanted"), "");
}

// bodyStart is where the first segment after the leading run begins. Two bytes from there are
// needed to know that the run has ended: cut at bodyStart + 1 the header is still invalid, at
// bodyStart + 2 it is valid.
TEST(JpegHeaders, KeepJfifDropApp1AndFindTheFrame)
{
    const std::string jpeg = samples::EncodeJpeg(samples::Photo(40, 30), {.orientation = 6});
    const codecs::JpegHeader header = codecs::ScanJpegHeader(jpeg);
    ASSERT_TRUE(header.valid);
    EXPECT_EQ(header.width, 40);
    EXPECT_EQ(header.height, 30);
    EXPECT_TRUE(header.exif.starts_with("II*") || header.exif.starts_with("MM\0*"));
    EXPECT_TRUE(header.lead.starts_with("\xFF\xD8"));
    // The lead keeps the start of the file but not the Exif segment, whose content is given
    // separately in exif.
    EXPECT_EQ(header.lead.find("Exif"), std::string::npos);
    // What follows the leading run is no APP0 or APP1 segment.
    ASSERT_LT(header.bodyStart + 1, jpeg.size());
    // The byte at bodyStart is a marker's 0xFF, and the one after it tells the kind: E0 is APP0,
    // E1 is APP1.
    EXPECT_NE(jpeg[header.bodyStart + 1], '\xE0');
    EXPECT_NE(jpeg[header.bodyStart + 1], '\xE1');

    // Cut anywhere: never past the bytes, and valid only once the leading run has ended.
    for (std::size_t size = 0; size < header.bodyStart + 40; ++size)
        EXPECT_EQ(codecs::ScanJpegHeader(std::string_view(jpeg).substr(0, size)).valid, size > header.bodyStart + 1) << size;
}

TEST(JpegHeaders, RefuseWhatIsNoJpeg)
{
    // The last entry is an APP1 segment with a length of 1. The length includes its own two bytes,
    // so less than 2 is impossible. Its size is passed explicitly because of the zero byte in it.
    const std::string notJpegs[] = {"", "\xFF\xD8", "GIF89a", "\xFF\xD8\x00\x00\xFF\xDA",
                                    std::string("\xFF\xD8\xFF\xE1\x00\x01", 6)};
    for (const auto& bytes : notJpegs)
        EXPECT_FALSE(codecs::ScanJpegHeader(bytes).valid);
}

}  // namespace
