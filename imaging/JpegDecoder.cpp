// JPEG through libjpeg's 6b interface. libjpeg reports errors by calling error_exit, which must not
// return; ours jumps back to DecodeJpeg. No object with a destructor lives in that frame, so the
// jump skips no clean-up, and every buffer comes from libjpeg's own pools.
#include "imaging/Decoders.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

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

// What libjpeg is shown of a JPEG file: its markers and marker segments as they are, but none of
// the entropy-coded bytes of the scans that can only ever draw warnings. libjpeg then finds each
// such scan cut short by its next marker and fills it in, as it does for damaged data, so the file
// is accepted or refused exactly as by a full decode, at the cost of reading it once. Those scans
// are all scans of a sequential Huffman file, and all scans of a progressive Huffman file but the
// first DC scans, whose sums libjpeg checks for overflow as it decodes them. Arithmetic coding is
// too rare to matter: such files are shown whole.
class EntropySkipper {
public:
    // Copies what libjpeg is shown of the next `size` bytes to `out`; returns how many.
    size_t Filter(const JOCTET* in, size_t size, JOCTET* out)
    {
        size_t written = 0;
        for (size_t index = 0; index < size; ++index) {
            const JOCTET byte = in[index];
            switch (m_state) {
            case State::kWhole:
                std::memcpy(out + written, in + index, size - index);
                return written + size - index;
            case State::kMarkers:
                out[written++] = byte;
                if (byte == 0xFF)
                    m_state = State::kMarkerCode;
                break;
            case State::kMarkerCode:
                out[written++] = byte;
                if (byte != 0xFF) // a run of 0xFF is fill before one marker
                    Marker(byte, State::kMarkers);
                break;
            case State::kLengthHigh:
                out[written++] = byte;
                m_lengthHigh = byte;
                m_state = State::kLengthLow;
                break;
            case State::kLengthLow: {
                out[written++] = byte;
                // The length counts its own two bytes; libjpeg reads no less than those.
                const unsigned length = m_lengthHigh << 8 | byte;
                m_remaining = length > 2 ? length - 2 : 0;
                m_state = m_remaining > 0 ? State::kSegment : AfterSegment();
                break;
            }
            case State::kSegment: {
                const size_t count = std::min<size_t>(m_remaining, size - index);
                for (size_t offset = 0; m_segmentIsScan && offset < count; ++offset) {
                    if (m_scanHeaderSize < sizeof m_scanHeader)
                        m_scanHeader[m_scanHeaderSize++] = in[index + offset];
                }
                std::memcpy(out + written, in + index, count);
                written += count;
                index += count - 1;
                m_remaining -= static_cast<unsigned>(count);
                if (m_remaining == 0)
                    m_state = AfterSegment();
                break;
            }
            case State::kEntropy: {
                const void* mark = std::memchr(in + index, 0xFF, size - index);
                if (!mark)
                    return written;
                index = static_cast<size_t>(static_cast<const JOCTET*>(mark) - in);
                m_state = State::kEntropyMarker;
                break;
            }
            case State::kWholeScan: {
                const void* mark = std::memchr(in + index, 0xFF, size - index);
                const auto* found = static_cast<const JOCTET*>(mark);
                const size_t end = found ? static_cast<size_t>(found - in) + 1 : size;
                std::memcpy(out + written, in + index, end - index);
                written += end - index;
                index = end - 1;
                if (found)
                    m_state = State::kWholeScanMarker;
                break;
            }
            case State::kWholeScanMarker:
                out[written++] = byte;
                if (byte == 0x00)
                    m_state = State::kWholeScan;
                else if (byte != 0xFF)
                    Marker(byte, State::kWholeScan);
                break;
            case State::kEntropyMarker:
                // 0xFF 0x00 is a data byte of 0xFF; 0xFF before anything else is a marker.
                if (byte == 0x00) {
                    m_state = State::kEntropy;
                } else if (byte != 0xFF) {
                    out[written++] = 0xFF;
                    out[written++] = byte;
                    Marker(byte, State::kEntropy);
                }
                break;
            }
        }
        return written;
    }

private:
    enum class State {
        kMarkers,
        kMarkerCode,
        kLengthHigh,
        kLengthLow,
        kSegment,
        kEntropy,
        kEntropyMarker,
        kWholeScan, // entropy-coded bytes that are passed on
        kWholeScanMarker,
        kWhole,
    };

    // After the code of a marker; `resume` is where bytes that follow a marker without a segment go.
    void Marker(JOCTET code, State resume)
    {
        if (code == JPEG_EOI) {
            m_state = State::kWhole;
        } else if (code < 0xC0 || (code >= JPEG_RST0 && code <= 0xD8)) {
            // 0xFF 0x00 between segments, and the markers that have no segment: TEM, RSTn, SOI and
            // the reserved codes, which libjpeg refuses or passes over. What follows them is data
            // of the scan, or bytes libjpeg skips while it looks for the next marker.
            m_state = resume;
        } else {
            const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
            if (frame)
                m_coding = m_sawFrame ? Coding::kOther : CodingOf(code);
            m_sawFrame = m_sawFrame || frame;
            m_segmentIsScan = code == 0xDA;
            m_scanHeaderSize = 0;
            m_state = State::kLengthHigh;
        }
    }

    enum class Coding { kOther, kSequential, kProgressive };

    static Coding CodingOf(JOCTET frame)
    {
        if (frame == 0xC0 || frame == 0xC1)
            return Coding::kSequential;
        return frame == 0xC2 ? Coding::kProgressive : Coding::kOther;
    }

    State AfterSegment() const
    {
        if (!m_segmentIsScan)
            return State::kMarkers;
        if (m_coding == Coding::kSequential)
            return State::kEntropy;
        if (m_coding == Coding::kOther)
            return State::kWhole;
        // The scan's header: the component count, two bytes a component, then Ss, Se, Ah and Al.
        // A header of another length is refused by libjpeg before any data.
        const size_t components = m_scanHeaderSize > 0 ? m_scanHeader[0] : 0;
        if (m_scanHeaderSize != 2 * components + 4)
            return State::kEntropy;
        const JOCTET spectralStart = m_scanHeader[1 + 2 * components];
        const JOCTET approximationHigh = m_scanHeader[3 + 2 * components] >> 4;
        return spectralStart == 0 && approximationHigh == 0 ? State::kWholeScan : State::kEntropy;
    }

    State m_state = State::kMarkers;
    JOCTET m_lengthHigh = 0;
    unsigned m_remaining = 0;
    bool m_segmentIsScan = false;
    bool m_sawFrame = false;
    Coding m_coding = Coding::kOther;
    JOCTET m_scanHeader[16] = {};
    size_t m_scanHeaderSize = 0;
};

// libjpeg-turbo's fast Huffman path needs a few KiB of data at hand; jpeg_stdio_src refills only
// 4 KiB at a time and so keeps it on the slow path for most of the file.
constexpr size_t kSourceBufferSize = 64 * 1024;

struct FileSource {
    jpeg_source_mgr base;
    std::FILE* file;
    JOCTET* input;
    JOCTET* buffer;
    EntropySkipper skipper;
    bool started;
    bool ended; // the file is read to its end: every refill is the EOI marker libjpeg is given
};

void InitSource(j_decompress_ptr decoder)
{
    reinterpret_cast<FileSource*>(decoder->src)->started = false;
}

boolean FillInputBuffer(j_decompress_ptr decoder)
{
    auto* source = reinterpret_cast<FileSource*>(decoder->src);
    size_t size = 0;
    while (size == 0 && !source->ended) {
        const size_t read = std::fread(source->input, 1, kSourceBufferSize, source->file);
        source->ended = read == 0;
        size = source->skipper.Filter(source->input, read, source->buffer);
    }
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
    auto* source = reinterpret_cast<FileSource*>(decoder->src);
    if (count <= 0)
        return;
    while (static_cast<size_t>(count) > source->base.bytes_in_buffer) {
        count -= static_cast<long>(source->base.bytes_in_buffer);
        FillInputBuffer(decoder);
        // A segment that claims to run past the end would have libjpeg skip one EOI marker after
        // another; the next refill gives it the marker all the same.
        if (source->ended) {
            source->base.bytes_in_buffer = 0;
            return;
        }
    }
    source->base.next_input_byte += count;
    source->base.bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr)
{
}

void UseFileSource(j_decompress_ptr decoder, std::FILE* file)
{
    // libjpeg frees its pools without destructors; FileSource needs none.
    auto* source = new ((*decoder->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(decoder), JPOOL_PERMANENT, sizeof(FileSource))) FileSource {};
    source->base.init_source = InitSource;
    source->base.fill_input_buffer = FillInputBuffer;
    source->base.skip_input_data = SkipInputData;
    source->base.resync_to_restart = jpeg_resync_to_restart;
    source->base.term_source = TermSource;
    source->base.next_input_byte = nullptr;
    source->base.bytes_in_buffer = 0;
    source->file = file;
    source->input = static_cast<JOCTET*>((*decoder->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(decoder), JPOOL_PERMANENT, kSourceBufferSize));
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
