// JPEG through libjpeg's 6b interface. libjpeg reports errors by calling error_exit, which must not
// return; ours jumps back into the function that armed it. Those functions (the ones named
// Guarded) keep no object with a destructor in their frame: everything such lives in State, and
// every buffer of the picture's size comes from libjpeg's own pools.
#include "codecs/Jpeg.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs size_t and FILE declared first, and jerror.h's macros use its types.
#include <jpeglib.h>

#include <jerror.h>

namespace codecs {

namespace {

const char kExifHeader[] = "Exif\0\0";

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

}  // namespace

struct JpegDecoder::State {
    State(ByteSource& source, const Budget& budget, const JpegOptions& options)
        : budget(budget)
        , options(options)
        , byteSource(source)
    {
    }
    ~State()
    {
        if (created)
            jpeg_destroy_decompress(&decoder);
    }

    Budget budget;
    JpegOptions options;
    jpeg_decompress_struct decoder {};
    struct Errors {
        jpeg_error_mgr base;
        std::jmp_buf jump;
        WarningPolicy policy;
        bool damaged;
    } errors {};
    struct Source {
        jpeg_source_mgr base;
        State* state;
        bool started;
        bool ended;  // the file is read to its end: every refill is the EOI marker libjpeg is given
    } source {};
    struct Progress {
        jpeg_progress_mgr base;
        State* state;
        std::uint64_t work;
        bool counting;  // while the input is absorbed scan by scan
        bool stopped;
    } progress {};
    ByteSource& byteSource;
    std::vector<JOCTET> input = std::vector<JOCTET>(kSourceBufferSize);
    std::vector<JOCTET> filtered;
    EntropySkipper skipper;
    std::vector<std::uint8_t> exif;
    std::vector<JSAMPLE> row;
    bool created = false;
    bool headerRead = false;
};

namespace {

using State = JpegDecoder::State;

State& StateOf(j_common_ptr info)
{
    return *reinterpret_cast<State::Progress*>(info->progress)->state;
}

[[noreturn]] void JumpOut(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<State::Errors*>(info->err)->jump, 1);
}

void Silence(j_common_ptr)
{
}

void JudgeWarning(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    auto* errors = reinterpret_cast<State::Errors*>(info->err);
    switch (errors->policy) {
    case WarningPolicy::kIgnore: break;
    case WarningPolicy::kRefuseAny: errors->damaged = true; JumpOut(info);
    case WarningPolicy::kRefuseDamage:
        switch (errors->base.msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_BOGUS_PROGRESSION: errors->damaged = true; break;
        default: break;
        }
        break;
    }
}

void InitSource(j_decompress_ptr decoder)
{
    reinterpret_cast<State::Source*>(decoder->src)->started = false;
}

boolean FillInputBuffer(j_decompress_ptr decoder)
{
    auto* source = reinterpret_cast<State::Source*>(decoder->src);
    State& state = *source->state;
    const bool skim = state.options.skimEntropyData;
    JOCTET* buffer = skim ? state.filtered.data() : state.input.data();
    size_t size = 0;
    while (size == 0 && !source->ended) {
        const size_t read = state.byteSource.Read(state.input.data(), kSourceBufferSize);
        source->ended = read == 0;
        size = skim ? state.skipper.Filter(state.input.data(), read, buffer) : read;
    }
    if (size == 0) {
        if (!source->started)
            ERREXIT(decoder, JERR_INPUT_EMPTY);
        // A truncated file: end it with an EOI marker, as libjpeg's own sources do.
        WARNMS(decoder, JWRN_JPEG_EOF);
        buffer[0] = 0xFF;
        buffer[1] = JPEG_EOI;
        size = 2;
    }
    source->base.next_input_byte = buffer;
    source->base.bytes_in_buffer = size;
    source->started = true;
    return TRUE;
}

void SkipInputData(j_decompress_ptr decoder, long count)
{
    auto* source = reinterpret_cast<State::Source*>(decoder->src);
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

bool StopRequested(const State& state)
{
    return state.options.stop && state.options.stop->load(std::memory_order_relaxed);
}

// Called before each row of blocks that a scan reads (and on output, once a row). While the input
// is absorbed the rows are those of the scan being read, so the work of a file of many scans is
// counted as it is done; a file of one scan was measured whole by its header.
void LimitWork(j_common_ptr info)
{
    State& state = StateOf(info);
    const j_decompress_ptr decoder = &state.decoder;
    if (StopRequested(state)) {
        state.progress.stopped = true;
        JumpOut(info);
    }
    if (decoder->input_scan_number > state.budget.maxScans)
        JumpOut(info);
    if (!state.progress.counting)
        return;
    // A scan of one component has as many block rows in a row of MCUs as its vertical sampling.
    const int rows = decoder->comps_in_scan == 1 ? decoder->cur_comp_info[0]->v_samp_factor : 1;
    state.progress.work
        += JpegScanWork(static_cast<std::uint64_t>(decoder->MCUs_per_row) * decoder->blocks_in_MCU * rows);
    if (state.progress.work > state.budget.work)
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


DecodeStatus Outcome(const State& state, bool finished)
{
    if (state.progress.stopped)
        return DecodeStatus::kStopped;
    if (state.errors.damaged && state.errors.policy != WarningPolicy::kIgnore)
        return DecodeStatus::kDamaged;
    return finished ? DecodeStatus::kDecoded : DecodeStatus::kUnreadable;
}

bool ReadHeaderGuarded(State& state)
{
    jpeg_decompress_struct& decoder = state.decoder;
    if (setjmp(state.errors.jump))
        return false;
    jpeg_create_decompress(&decoder);
    state.created = true;
    decoder.progress = &state.progress.base;
    decoder.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(state.budget.memory, LONG_MAX));
    state.source.base.init_source = InitSource;
    state.source.base.fill_input_buffer = FillInputBuffer;
    state.source.base.skip_input_data = SkipInputData;
    state.source.base.resync_to_restart = jpeg_resync_to_restart;
    state.source.base.term_source = TermSource;
    state.source.state = &state;
    decoder.src = &state.source.base;
    if (state.options.keepExif)
        jpeg_save_markers(&decoder, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK)
        return false;
    for (jpeg_saved_marker_ptr marker = decoder.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= sizeof kExifHeader - 1
            && std::memcmp(marker->data, kExifHeader, sizeof kExifHeader - 1) == 0) {
            state.exif.assign(marker->data, marker->data + marker->data_length);
            break;
        }
    }
    // Refused before any buffer of the picture's size exists.
    return decoder.image_width > 0 && decoder.image_height > 0 && JpegFits(ShapeOf(&decoder), state.budget);
}

// Chooses the output: 1/`denominator`, the fast paths, and a colour space libjpeg can make from
// the file's (`rgb`: RGB or CMYK; otherwise the file's own, the cheapest).
bool SetUpOutput(State& state, unsigned denominator, bool rgb)
{
    jpeg_decompress_struct& decoder = state.decoder;
    decoder.scale_num = 1;
    decoder.scale_denom = denominator;
    // The fast paths roughly halve the time; a reduced or a checked picture does not show them.
    decoder.dct_method = state.options.fullQuality ? JDCT_ISLOW : JDCT_IFAST;
    decoder.do_fancy_upsampling = state.options.fullQuality ? TRUE : FALSE;
    decoder.do_block_smoothing = FALSE;
    if (!rgb) {
        decoder.out_color_space = decoder.jpeg_color_space;
        return true;
    }
    switch (decoder.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB: decoder.out_color_space = JCS_RGB; return true;
    case JCS_CMYK:
    case JCS_YCCK: decoder.out_color_space = JCS_CMYK; return true;
    default: return false;
    }
}

bool StartGuarded(State& state)
{
    if (setjmp(state.errors.jump))
        return false;
    // Only jpeg_start_decompress absorbs the scans of a file of several.
    state.progress.counting = true;
    const bool started = jpeg_start_decompress(&state.decoder);
    state.progress.counting = false;
    return started;
}

// libjpeg makes no RGB of CMYK. Adobe's encoders, which write nearly every CMYK JPEG in use, store
// the inks inverted (255: no ink) and say so with their APP14 marker; without it 0 is no ink.
void CmykToRgb(const JSAMPLE* cmyk, JDIMENSION width, bool inverted, std::uint8_t* rgb)
{
    const unsigned flip = inverted ? 0 : 255;
    for (JDIMENSION x = 0; x < width; ++x) {
        const unsigned white = cmyk[x * 4 + 3] ^ flip;
        for (int c = 0; c < 3; ++c)
            rgb[x * 3 + c] = static_cast<std::uint8_t>(((cmyk[x * 4 + c] ^ flip) * white + 127) / 255);
    }
}

bool ReadRowsGuarded(State& state, RowSink* rows)
{
    jpeg_decompress_struct& decoder = state.decoder;
    if (setjmp(state.errors.jump))
        return false;
    const JDIMENSION width = decoder.output_width;
    const bool cmyk = decoder.out_color_space == JCS_CMYK;
    const bool inverted = decoder.saw_Adobe_marker;
    JSAMPLE* row = state.row.data();
    std::uint8_t* rgb = cmyk ? row + static_cast<std::size_t>(width) * 4 : row;
    while (decoder.output_scanline < decoder.output_height) {
        if (StopRequested(state)) {
            state.progress.stopped = true;
            return false;
        }
        const JDIMENSION y = decoder.output_scanline;
        // Without a suspending source the call gives the row; none would mean a broken decoder.
        if (jpeg_read_scanlines(&decoder, &row, 1) != 1)
            return false;
        if (state.errors.damaged && state.errors.policy != WarningPolicy::kIgnore)
            return false;
        if (!rows)
            continue;
        if (cmyk)
            CmykToRgb(row, width, inverted, rgb);
        rows->Row(y, 0, width, rgb);
    }
    jpeg_finish_decompress(&decoder);
    return true;
}

bool SkimGuarded(State& state)
{
    jpeg_decompress_struct& decoder = state.decoder;
    if (setjmp(state.errors.jump))
        return false;
    // Skipped rows are entropy-decoded all the same, block by block, but neither transformed nor
    // upsampled. Skipping the last row too would end the pass without decoding anything.
    jpeg_skip_scanlines(&decoder, decoder.output_height - 1);
    JSAMPLE* row = state.row.data();
    if (jpeg_read_scanlines(&decoder, &row, 1) != 1)
        return false;
    jpeg_finish_decompress(&decoder);
    return true;
}

bool CalcOutputGuarded(State& state, unsigned denominator)
{
    if (setjmp(state.errors.jump))
        return false;
    state.decoder.scale_num = 1;
    state.decoder.scale_denom = denominator;
    jpeg_calc_output_dimensions(&state.decoder);
    return true;
}

}  // namespace

JpegDecoder::JpegDecoder(ByteSource& source, const Budget& budget, const JpegOptions& options)
    : m_state(std::make_unique<State>(source, budget, options))
{
    State& state = *m_state;
    state.decoder.err = jpeg_std_error(&state.errors.base);
    state.errors.base.error_exit = JumpOut;
    state.errors.base.emit_message = JudgeWarning;
    state.errors.base.output_message = Silence;
    state.errors.policy = options.warnings;
    state.progress.base.progress_monitor = LimitWork;
    state.progress.state = &state;
    if (options.skimEntropyData)
        state.filtered.resize(kSourceBufferSize);
}

JpegDecoder::~JpegDecoder() = default;

DecodeStatus JpegDecoder::ReadHeader()
{
    State& state = *m_state;
    state.headerRead = ReadHeaderGuarded(state);
    return state.headerRead ? DecodeStatus::kDecoded : Outcome(state, false);
}

std::uint32_t JpegDecoder::Width() const
{
    return m_state->headerRead ? m_state->decoder.image_width : 0;
}

std::uint32_t JpegDecoder::Height() const
{
    return m_state->headerRead ? m_state->decoder.image_height : 0;
}

std::span<const std::uint8_t> JpegDecoder::Exif() const
{
    return m_state->exif;
}

bool JpegDecoder::HasInks() const
{
    const J_COLOR_SPACE space = m_state->decoder.jpeg_color_space;
    return m_state->headerRead && (space == JCS_CMYK || space == JCS_YCCK);
}

std::pair<std::uint32_t, std::uint32_t> JpegDecoder::ScaledSize(unsigned denominator) const
{
    if (!m_state->headerRead || !CalcOutputGuarded(*m_state, denominator))
        return {0, 0};
    return {m_state->decoder.output_width, m_state->decoder.output_height};
}

DecodeStatus JpegDecoder::Decode(unsigned denominator, RowSink& rows)
{
    State& state = *m_state;
    if (!state.headerRead || !SetUpOutput(state, denominator, true) || !StartGuarded(state))
        return Outcome(state, false);
    const std::size_t width = state.decoder.output_width;
    // A CMYK row, then the same row in RGB.
    state.row.resize(width * static_cast<std::size_t>(state.decoder.output_components) + width * 3);
    if (!rows.Start(state.decoder.output_width, state.decoder.output_height, PixelLayout::kRgb))
        return DecodeStatus::kUnreadable;
    return Outcome(state, ReadRowsGuarded(state, &rows));
}

DecodeStatus JpegDecoder::Check()
{
    State& state = *m_state;
    // One pixel per 8 x 8 block still runs the whole stream through the entropy decoder.
    if (!state.headerRead || !SetUpOutput(state, 8, false) || !StartGuarded(state))
        return Outcome(state, false);
    state.row.resize(static_cast<std::size_t>(state.decoder.output_width) * state.decoder.output_components);
    const bool finished = state.options.skimEntropyData ? SkimGuarded(state) : ReadRowsGuarded(state, nullptr);
    return Outcome(state, finished);
}

}  // namespace codecs
