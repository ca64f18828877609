// JPEG through libjpeg's 6b interface. libjpeg reports errors by calling error_exit, which must not
// return; ours jumps back to DecodeJpeg. No object with a destructor lives in that frame, so the
// jump skips no clean-up, and every buffer comes from libjpeg's own pools.
#include "Decoders.h"

#include <algorithm>
#include <climits>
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
    std::uint64_t work;
    std::uint64_t maxWork;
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

// Called before each row of blocks that a scan reads (and now and then on output, where a row is
// counted too: an overestimate). The rows are those of the scan that is being read, so the work of
// a file of many scans is counted as it is done.
void LimitWork(j_common_ptr info)
{
    auto* progress = reinterpret_cast<JpegProgress*>(info->progress);
    const j_decompress_ptr decoder = progress->decoder;
    if (decoder->input_scan_number > kMaxScans)
        JumpOut(info);
    // A scan of one component has as many block rows in a row of MCUs as its vertical sampling.
    const int rows = decoder->comps_in_scan == 1 ? decoder->cur_comp_info[0]->v_samp_factor : 1;
    progress->work
        += JpegScanWork(static_cast<std::uint64_t>(decoder->MCUs_per_row) * decoder->blocks_in_MCU * rows);
    if (progress->work > progress->maxWork)
        JumpOut(info);
}

JpegShape ShapeOf(j_decompress_ptr decoder)
{
    JpegShape shape;
    shape.pixels = static_cast<std::uint64_t>(decoder->image_width) * decoder->image_height;
    const bool buffered = jpeg_has_multiple_scans(decoder);
    for (int index = 0; index < decoder->num_components; ++index) {
        const jpeg_component_info& component = decoder->comp_info[index];
        shape.blocks += static_cast<std::uint64_t>(component.width_in_blocks) * component.height_in_blocks;
        if (buffered) {
            // libjpeg rounds each component up to whole MCUs and keeps a 64-coefficient block of
            // 2-byte values for every block.
            const auto Round = [](std::uint64_t blocks, int factor) {
                return (blocks + static_cast<std::uint64_t>(factor) - 1) / factor * factor;
            };
            shape.coefficientBytes += Round(component.width_in_blocks, component.h_samp_factor)
                * Round(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
        }
    }
    return shape;
}

}  // namespace

bool DecodeJpeg(std::FILE* file, const Budget& budget, std::uint32_t& width)
{
    jpeg_decompress_struct decoder {};
    JpegErrorManager errors {};
    decoder.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JumpOut;
    errors.base.output_message = Silence;
    JpegProgress progress {};
    progress.base.progress_monitor = LimitWork;
    progress.decoder = &decoder;
    progress.maxWork = budget.work;

    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    decoder.progress = &progress.base;
    decoder.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(budget.memory, LONG_MAX));
    UseFileSource(&decoder, file);
    jpeg_read_header(&decoder, TRUE);
    // Refused before any buffer of the picture's size exists.
    if (!JpegFits(ShapeOf(&decoder), budget)) {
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
    // Skipped rows are entropy-decoded all the same, block by block, but neither transformed nor
    // upsampled. Skipping the last row too would end the pass without decoding anything.
    jpeg_skip_scanlines(&decoder, decoder.output_height - 1);
    JSAMPARRAY row = (*decoder.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE,
        decoder.output_width * decoder.output_components, 1);
    // Without a suspending source the call gives the row; none would mean a broken decoder.
    if (jpeg_read_scanlines(&decoder, row, 1) != 1) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_finish_decompress(&decoder);

    width = decoder.image_width;
    jpeg_destroy_decompress(&decoder);
    return true;
}

}  // namespace imaging::detail
