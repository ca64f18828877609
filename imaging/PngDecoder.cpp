// PNG through libpng. libpng reports errors by jumping back to the most recent setjmp on its
// jump buffer; each function here that sets one keeps no object with a destructor in its frame.
#include "Decoders.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace imaging::detail {

namespace {

[[noreturn]] void JumpOut(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void Silence(png_structp, png_const_charp)
{
}

class PngReader {
public:
    PngReader()
        : m_png(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOut, Silence))
        , m_info(m_png ? png_create_info_struct(m_png) : nullptr)
    {
    }
    ~PngReader() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool Valid() const { return m_info != nullptr; }
    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }

private:
    png_structp m_png;
    png_infop m_info;
};

// Reads the chunks up to the image data. Returns the number of interlace passes, 0 on error.
int ReadHeader(png_structp png, png_infop info, std::FILE* file)
{
    if (setjmp(png_jmpbuf(png)))
        return 0;
    png_init_io(png, file);
    png_read_info(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return passes;
}

bool ReadRows(png_structp png, png_bytep row, int passes, png_uint_32 height)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, row, nullptr);
    }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool DecodePng(std::FILE* file, const ImageLimits& limits, std::uint32_t& width)
{
    PngReader reader;
    if (!reader.Valid())
        return false;
    png_set_chunk_malloc_max(reader.Png(), limits.maxDecoderMemory);
    const int passes = ReadHeader(reader.Png(), reader.Info(), file);
    if (passes == 0)
        return false;
    const png_uint_32 imageWidth = png_get_image_width(reader.Png(), reader.Info());
    const png_uint_32 height = png_get_image_height(reader.Png(), reader.Info());
    const size_t rowBytes = png_get_rowbytes(reader.Png(), reader.Info());
    if (!WithinPixelLimit(imageWidth, height, limits) || rowBytes > limits.maxDecoderMemory)
        return false;

    std::vector<png_byte> row(rowBytes);
    if (!ReadRows(reader.Png(), row.data(), passes, height))
        return false;
    width = imageWidth;
    return true;
}

}  // namespace imaging::detail
