// PNG through libpng, a row at a time into the downsampler (interlaced pictures, which libpng can
// only give whole, are held whole within the held-pixel bound). libpng reports errors by longjmp to
// png_jmpbuf; the function that arms it keeps no object with a destructor in its frame.
#include "thumbnails/Decoders.h"

#include <png.h>

#include <optional>

namespace thumbnails::detail {

namespace {

struct PngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    QIODevice* device = nullptr;
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows;
    std::optional<Downsampler> sampler;

    ~PngJob() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

void ReadData(png_structp png, png_bytep data, png_size_t length)
{
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (job->device->read(reinterpret_cast<char*>(data), static_cast<qint64>(length))
        != static_cast<qint64>(length))
        png_error(png, "truncated");
}

[[noreturn]] void Fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void Silence(png_structp, png_const_charp)
{
}

bool Decode(PngJob& job, int size, const ReaderLimits& limits)
{
    png_structp png = job.png;
    png_infop info = job.info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &job, ReadData);
    // Text and colour-profile chunks can be deflate bombs and a thumbnail needs none of them.
    static const png_byte kIgnored[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnored, 6);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_chunk_malloc_max(png, limits.maxMemory);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || std::uint64_t(width) * height > limits.maxPixels)
        return false;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t(width) * 4)
        return false;

    job.sampler.emplace(width, height, FitSize(width, height, size));
    if (passes == 1) {
        job.pixels.resize(std::size_t(width) * 4);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, job.pixels.data(), nullptr);
            job.sampler->AddRow(y, 0, width, job.pixels.data(), Downsampler::Layout::Rgba);
        }
        return true;
    }
    if (std::uint64_t(width) * height > limits.maxHeldPixels)
        return false;
    job.pixels.resize(std::size_t(width) * height * 4);
    job.rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        job.rows[y] = job.pixels.data() + std::size_t(y) * width * 4;
    png_read_image(png, job.rows.data());
    for (png_uint_32 y = 0; y < height; ++y)
        job.sampler->AddRow(y, 0, width, job.rows[y], Downsampler::Layout::Rgba);
    return true;
}

}  // namespace

QImage ReadPng(QIODevice& device, int size, const ReaderLimits& limits)
{
    PngJob job;
    job.device = &device;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Silence);
    if (!job.png)
        return {};
    job.info = png_create_info_struct(job.png);
    if (!job.info || !Decode(job, size, limits))
        return {};
    return job.sampler->Result();
}

}  // namespace thumbnails::detail
