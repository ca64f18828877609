// PNG through libpng. libpng reports errors by jumping back to the most recent setjmp on its
// jump buffer; each function here that sets one keeps no object with a destructor in its frame.
#include "imaging/Decoders.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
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

// libpng's memory, counted against the budget. An allocation beyond it fails; libpng gives up on
// most, but goes on without some (a text chunk), so the decode is refused afterwards too.
struct MemoryAccount {
    std::uint64_t limit = 0;
    std::uint64_t used = 0;
    bool exceeded = false;
};

// Each block carries its size in front, at an offset that keeps the block aligned for any type.
constexpr size_t kSizeField = alignof(std::max_align_t);

png_voidp Allocate(png_structp png, png_alloc_size_t size)
{
    auto* account = static_cast<MemoryAccount*>(png_get_mem_ptr(png));
    if (size > account->limit - account->used) {
        account->exceeded = true;
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(kSizeField + size));
    if (!block)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    account->used += size;
    return block + kSizeField;
}

void Free(png_structp png, png_voidp pointer)
{
    if (!pointer)
        return;
    unsigned char* block = static_cast<unsigned char*>(pointer) - kSizeField;
    png_alloc_size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    static_cast<MemoryAccount*>(png_get_mem_ptr(png))->used -= size;
    std::free(block);
}

class PngReader {
public:
    explicit PngReader(std::uint64_t memory)
        : m_account { .limit = memory }
        , m_png(png_create_read_struct_2(
              PNG_LIBPNG_VER_STRING, nullptr, JumpOut, Silence, &m_account, Allocate, Free))
        , m_info(m_png ? png_create_info_struct(m_png) : nullptr)
    {
    }
    ~PngReader() { png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool Valid() const { return m_info != nullptr; }
    bool Exceeded() const { return m_account.exceeded; }
    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }

private:
    MemoryAccount m_account;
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

bool DecodePng(std::FILE* file, const Budget& budget, std::uint32_t& width)
{
    PngReader reader(budget.memory);
    if (!reader.Valid())
        return false;
    // Text, colour profiles and the other ancillary chunks (all but tRNS) are skipped unread: the
    // width needs none of them, and a compressed one can inflate a thousandfold.
    png_set_keep_unknown_chunks(reader.Png(), PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    const int passes = ReadHeader(reader.Png(), reader.Info(), file);
    if (passes == 0)
        return false;
    const PngShape shape {
        .width = png_get_image_width(reader.Png(), reader.Info()),
        .height = png_get_image_height(reader.Png(), reader.Info()),
        .rowBytes = png_get_rowbytes(reader.Png(), reader.Info()),
    };
    if (!PngFits(shape, budget))
        return false;

    std::vector<png_byte> row(shape.rowBytes);
    const auto height = static_cast<png_uint_32>(shape.height);
    if (!ReadRows(reader.Png(), row.data(), passes, height) || reader.Exceeded())
        return false;
    width = static_cast<std::uint32_t>(shape.width);
    return true;
}

}  // namespace imaging::detail
