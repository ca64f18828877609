#include "companions/quiltwise/PhotoCheck.h"

#include "imaging/ImageFile.h"
#include "handheld/TextEncoding.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace quiltwise {
namespace {

struct StrictErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void JumpOut(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<StrictErrors*>(info->err)->jump, 1);
}

// Trace messages (level > 0) are harmless; a warning (level -1) means corrupt or missing data.
void FailOnWarning(j_common_ptr info, int level)
{
    if (level < 0)
        JumpOut(info);
}

// Kept apart from the function that owns objects with destructors, so the long jump skips none.
bool DecodeJpeg(std::FILE* file, JSAMPLE* row, std::size_t rowBytes)
{
    jpeg_decompress_struct decoder;
    StrictErrors errors;
    decoder.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JumpOut;
    errors.base.emit_message = FailOnWarning;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    // libjpeg-turbo has no backing store: past this a progressive file fails instead of growing.
    decoder.mem->max_memory_to_use = 512L << 20;
    jpeg_stdio_src(&decoder, file);
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_GRAYSCALE;  // the cheapest output that still decodes every scan
    if (static_cast<unsigned long long>(decoder.image_width) * decoder.image_height > kMaxPhotoPixels
        || decoder.image_width > rowBytes) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_start_decompress(&decoder);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&decoder, rows, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return true;
}

}  // namespace

bool PhotoDecodes(const std::string& path)
{
    struct stat info { };
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return false;
    unsigned char magic[2] = {};
    if (std::fread(magic, 1, 2, file.get()) == 2 && magic[0] == 0xFF && magic[1] == 0xD8) {
        std::rewind(file.get());
        // JPEG widths stop at 65535.
        std::vector<JSAMPLE> row(65536);
        return DecodeJpeg(file.get(), row.data(), row.size());
    }
    file.reset();
    imaging::ImageLimits limits;
    limits.maxPixels = kMaxPhotoPixels;
    limits.maxMemory = std::uint64_t{256} << 20;
    imaging::ImageFile image(limits);
    return image.Load(FromMultiByte(path), imaging::kFormatJpeg);
}

}  // namespace quiltwise
