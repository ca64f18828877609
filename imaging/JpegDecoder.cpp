// JPEG through libjpeg's 6b interface. libjpeg reports errors by calling error_exit, which must not
// return; ours jumps back to DecodeJpeg. No object with a destructor lives in that frame, so the
// jump skips no clean-up, and every buffer comes from libjpeg's own pools.
#include "Decoders.h"

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs size_t and FILE declared first, and jerror.h's macros use its types.
#include <jpeglib.h>

#include <jerror.h>

namespace imaging::detail {

namespace {

// Real files have about ten scans; thousands of empty ones only make a small file slow to refuse.
constexpr int kMaxScans = 1000;

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

struct JpegProgress {
    jpeg_progress_mgr base;
    j_decompress_ptr decoder;
};

[[noreturn]] void JumpOut(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// Warnings (a truncated file, corrupt data that libjpeg fills in) are not reported anywhere.
void Silence(j_common_ptr)
{
}

// libjpeg-turbo's fast Huffman path needs a few KiB of data at hand; jpeg_stdio_src refills only
// 4 KiB at a time and so keeps it on the slow path for most of the file.
constexpr size_t kSourceBufferSize = 64 * 1024;

struct FileSource {
    jpeg_source_mgr base;
    std::FILE* file;
    JOCTET* buffer;
    bool started;
};

void InitSource(j_decompress_ptr decoder)
{
    reinterpret_cast<FileSource*>(decoder->src)->started = false;
}

boolean FillInputBuffer(j_decompress_ptr decoder)
{
    auto* source = reinterpret_cast<FileSource*>(decoder->src);
    size_t size = std::fread(source->buffer, 1, kSourceBufferSize, source->file);
    if (size == 0) {
        if (!source->started)
            ERREXIT(decoder, JERR_INPUT_EMPTY);
        // A truncated file: end it with an EOI marker, as libjpeg's own sources do.
        WARNMS(decoder, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        size = 2;
    }
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = size;
    source->started = true;
    return TRUE;
}

void SkipInputData(j_decompress_ptr decoder, long count)
{
    jpeg_source_mgr* source = decoder->src;
    if (count <= 0)
        return;
    while (static_cast<size_t>(count) > source->bytes_in_buffer) {
        count -= static_cast<long>(source->bytes_in_buffer);
        FillInputBuffer(decoder);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr)
{
}

void UseFileSource(j_decompress_ptr decoder, std::FILE* file)
{
    auto* source = static_cast<FileSource*>((*decoder->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(decoder), JPOOL_PERMANENT, sizeof(FileSource)));
    source->base.init_source = InitSource;
    source->base.fill_input_buffer = FillInputBuffer;
    source->base.skip_input_data = SkipInputData;
    source->base.resync_to_restart = jpeg_resync_to_restart;
    source->base.term_source = TermSource;
    source->base.next_input_byte = nullptr;
    source->base.bytes_in_buffer = 0;
    source->file = file;
    source->buffer = static_cast<JOCTET*>((*decoder->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(decoder), JPOOL_PERMANENT, kSourceBufferSize));
    decoder->src = &source->base;
}

void LimitScans(j_common_ptr info)
{
    const auto* progress = reinterpret_cast<const JpegProgress*>(info->progress);
    if (progress->decoder->input_scan_number > kMaxScans)
        JumpOut(info);
}

}  // namespace

bool DecodeJpeg(std::FILE* file, const ImageLimits& limits, std::uint32_t& width)
{
    jpeg_decompress_struct decoder {};
    JpegErrorManager errors {};
    decoder.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JumpOut;
    errors.base.output_message = Silence;
    JpegProgress progress {};
    progress.base.progress_monitor = LimitScans;
    progress.decoder = &decoder;

    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    decoder.progress = &progress.base;
    decoder.mem->max_memory_to_use = static_cast<long>(limits.maxDecoderMemory);
    UseFileSource(&decoder, file);
    jpeg_read_header(&decoder, TRUE);
    if (!WithinPixelLimit(decoder.image_width, decoder.image_height, limits)) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }

    // The smallest output that still runs the whole stream through the decoder: one pixel per
    // 8 x 8 block, in the file's own colour space, without smoothing.
    decoder.scale_num = 1;
    decoder.scale_denom = 8;
    decoder.out_color_space = decoder.jpeg_color_space;
    decoder.dct_method = JDCT_IFAST;
    decoder.do_fancy_upsampling = FALSE;
    decoder.do_block_smoothing = FALSE;
    jpeg_start_decompress(&decoder);
    JSAMPARRAY row = (*decoder.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
        decoder.output_width * decoder.output_components, 1);
    while (decoder.output_scanline < decoder.output_height) {
        // Without a suspending source every call gives a row; none would mean a loop for ever.
        if (jpeg_read_scanlines(&decoder, row, 1) != 1) {
            jpeg_destroy_decompress(&decoder);
            return false;
        }
    }
    jpeg_finish_decompress(&decoder);

    width = decoder.image_width;
    jpeg_destroy_decompress(&decoder);
    return true;
}

}  // namespace imaging::detail
